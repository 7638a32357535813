#pragma once

// The path this program was started by, made absolute, for a process that
// starts it again later (the idle watcher its savers): after an upgrade that
// path holds the new program, where /proc/self/exe still leads to the old,
// deleted one. argv[0] may say anything, so it is taken only when it leads
// to this very file (a relative one against the folder at start, a bare name
// looked up on PATH, as the shell did); otherwise the file the system ran,
// as /proc/self/exe names it now. Empty when neither can be found.

#include <string>

std::string ProgramPathToStartAgain(const char* argv0);
