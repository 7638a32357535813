#pragma once

// What the idle tests share: `dominoes --idle` started as a test's child, and
// the savers it starts, found among its children.

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

// The environment changes that leave the watcher only the session a test
// gives it: no session bus, no Wayland display, no X display (each test then
// names its own).
std::vector<std::string> NoSession();

// Adds to `env` what preloads saver_start_shim.cpp into the watcher and its
// savers; the shim's cues are the test's to add.
void PreloadSaverStartShim(std::vector<std::string>& env);

// Starts `dominoes --idle DURATION` with the environment changed by `env`
// and waits for its line saying where its idle time comes from; false (and
// what it said) if that line did not come.
bool StartWatcher(ChildProcess& watcher, const std::string& duration, const std::vector<std::string>& env,
                  std::string& said);

// The saver processes the watcher started (its children), running now.
std::vector<pid_t> Savers(pid_t watcher);

// Waits until the watcher has a saver; its pid, or -1.
pid_t WaitForSaver(pid_t watcher, double seconds);
// Waits until the watcher has no saver.
bool WaitForNoSaver(pid_t watcher, double seconds);

// Sends the watcher SIGTERM and expects it to end with status 0 and every
// saver it has running now to end with it (test expectations, not asserts).
void ExpectSigtermEndsWatcherAndSavers(ChildProcess& watcher);

// Whether a process that is not our child still runs.
bool Running(pid_t pid);
// Waits until the process no longer runs.
bool WaitUntilGone(pid_t pid, double seconds);

// The graphics libraries (GL, EGL, GLX, a Mesa driver) mapped into the
// process, one per line; empty when none.
std::string GraphicsMapped(pid_t pid);

// Resident memory in KiB (VmRSS), and CPU time (user + system) in seconds.
long ResidentKib(pid_t pid);
double CpuSeconds(pid_t pid);

// How many times `text` occurs in what the watcher said.
int Count(const std::string& said, const std::string& text);
// Waits until the watcher has said `text` `times` times; what it said then.
std::string WaitForSaid(const ChildProcess& watcher, const std::string& text, int times, double seconds);
