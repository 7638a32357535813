#pragma once

// The full-screen saver the watcher starts: this same program with /s, as a
// child that ends when the watcher ends, however the watcher ends (even by
// SIGKILL).

#include <sys/types.h>

// Starts `/proc/self/exe /s`: the program file this process runs, never one
// looked up on PATH, so nothing in the environment can change what runs. The
// child gets SIGTERM when its parent dies. Its pid, or -1 if fork failed.
pid_t StartSaverChild();

// Sends SIGTERM, waits up to `graceSeconds` for the child to end, then
// SIGKILL; reaps it. Its exit status (128 + signal for a signal).
int EndSaverChild(pid_t child, double graceSeconds);
