#pragma once

// The full-screen saver the watcher starts: the program now at the path the
// watcher was started by, with /s, as a child that ends when the watcher
// ends, however the watcher ends (even by SIGKILL).

#include <sys/types.h>

// Starts `program /s`: an absolute path, never a name looked up on PATH, so
// nothing in the environment can change what runs. Not /proc/self/exe: after
// an upgrade that is the old program, which would load the new modules
// beside its path. The child gets SIGTERM when its parent dies; it ends with
// status 127 when the program cannot be run. Its pid, or -1 if fork failed.
pid_t StartSaverChild(const char* program);

// Sends SIGTERM, waits up to `graceSeconds` for the child to end, then
// SIGKILL; reaps it. Its exit status (128 + signal for a signal).
int EndSaverChild(pid_t child, double graceSeconds);
