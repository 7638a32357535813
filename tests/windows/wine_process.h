#pragma once

// Windows programs of the Windows build, run under Wine inside the
// toolchain's system (scripts/windows-toolchain.sh run), in the tests' shared
// prefix and on the test's X display.

#include <string>
#include <vector>

#include "child_process.h"

// The command that runs `program` (a path in the Windows build) with `args`.
std::vector<std::string> WineCommand(const std::string& display, const std::string& program,
                                     const std::vector<std::string>& args);

// Starts it; standard output to `stdoutPath` if given.
ChildProcess StartWine(const std::string& display, const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdoutPath = {});

// Waits until the prefix's Wine server has ended (it lingers a few seconds
// after its last program), which writes the registry to its files; false if
// it still ran after `seconds`.
bool WaitForWineServerEnd(double seconds);

// A program of the Windows build by its file name.
std::string WindowsProgram(const std::string& name);

// Our own lines on standard error, without what Wine and its libraries add,
// each ended by a plain newline.
std::string SaverLines(const std::string& stderrText);
