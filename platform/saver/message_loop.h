#pragma once

#include <optional>

#include "platform/saver/saver_host.h"

// The library's message loop for an on-screen saver window: what the host
// delivers becomes the window's messages, the timers tick on their steady
// grid, a signal (SIGTERM, SIGINT, SIGHUP: `signalFd`) or the end of a
// foreign window closes the saver. Returns when WM_DESTROY has been
// delivered. With `frames`, the saver closes itself after that many frames.
void RunMessageLoop(const SaverHost& host, int signalFd, std::optional<int> frames);

// The whole life of an on-screen saver window on `host`: the termination
// signals blocked, the window made and created, the message loop, the host
// closed. Returns the exit status: 0, 1 when it could not run or the display
// went away, 2 for bad input (each with one line on standard error).
int RunSaverWindow(const SaverHost& host, const SaverOptions& options);
