#pragma once

// Starting and ending the programs a host test needs (Xvfb, the saver, the
// daemon), with a deadline on every wait.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    std::string stderrPath;   // what the child wrote on standard error
};

// Starts `args` with the current environment changed by `env` ("NAME=value"
// sets, "NAME" alone removes). Standard output goes to /dev/null unless
// `stdoutPath` is given; standard error to a temporary file.
ChildProcess Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& stdoutPath = {});

// The exit status (128 + signal for a signal), or nothing if the child still
// runs after `seconds`.
std::optional<int> WaitForExit(ChildProcess& child, double seconds);

// Ends the child (SIGKILL) if it still runs, and reaps it.
void Stop(ChildProcess& child);

// Sends `signal` to the child unless it has been reaped already: then its
// pid is -1, which kill() would take for every process there is.
void Signal(const ChildProcess& child, int signal);

// What `pid` started, and what those started in turn (found through /proc),
// deepest first. A daemon's helpers and savers are among them.
std::vector<pid_t> Descendants(pid_t pid);

// What a command printed, and its status (none if it ran out of time).
struct CommandResult {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Runs a command to its end, within `seconds` (then it is killed).
CommandResult Execute(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      double seconds = 60.0);

// Whether an executable of that name is in a folder of PATH.
bool OnPath(const std::string& program);

// Ends the child and everything it started: SIGTERM to each, then SIGKILL to
// whatever still runs after `graceSeconds`; the child is reaped.
void StopTree(ChildProcess& child, double graceSeconds);

std::string ReadFile(const std::string& path);

// A fresh folder under the system's temporary folder.
std::string MakeTempFolder();
void RemoveTree(const std::string& path);

double SecondsSince(double start);
// The processor time a process has used so far (user and system), in
// seconds; 0 when it cannot be read.
double ProcessorSeconds(pid_t pid);
double NowSeconds();

// Lets time pass: Pause(50ms), Pause(1.5s) (std::chrono_literals). A bare
// number does not compile, so that no one sleeps 100 seconds meaning 100 ms.
void Pause(std::chrono::duration<double> time);

// How long a test waits for a saver that should end now (on SIGTERM, or with
// its window or display gone) before calling it stuck. The saver takes a
// fraction of a second; the bound is far above that on purpose: tests run
// side by side on loaded machines, and the sanitizers scan for leaks at exit.
// How quickly it ended is a figure the tests print, not a pass or a fail.
constexpr double StuckSeconds = 30.0;

// Prints, for the test's log, how long something took.
void PrintSeconds(const std::string& what, double seconds);
