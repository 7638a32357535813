#pragma once

#include <optional>

#include "platform/saver/x11_windows.h"

// The library's message loop for an on-screen saver window: input and window
// events become messages, the timers tick on their steady grid, a signal
// (SIGTERM, SIGINT: `signalFd`) or the end of a foreign window closes the
// saver. Returns when WM_DESTROY has been delivered. With `frames`, the saver
// closes itself after that many frames.
void RunMessageLoop(X11Session& session, int signalFd, std::optional<int> frames);
