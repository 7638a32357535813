#pragma once

#include <functional>
#include <optional>

// What the message loop needs of the window system besides SDL's events:
// the descriptors to wait on (SDL's connection, the host's own connection if
// it has one; -1 for none), and what to do with the host's own events.
struct HostEvents {
    int fds[2] = {-1, -1};
    // SDL knows the window's size: a window of our own in one piece. The
    // host keeps the size of a foreign window, or of a window in parts.
    bool sdlSizesWindow = true;
    // Handles what arrived on the host's own connection; true once the
    // window the saver draws into is gone. Empty when there is nothing to do.
    std::function<bool()> process;
};

// The library's message loop for an on-screen saver window: input and window
// events become messages, the timers tick on their steady grid, a signal
// (SIGTERM, SIGINT: `signalFd`) or the end of a foreign window closes the
// saver. Returns when WM_DESTROY has been delivered. With `frames`, the saver
// closes itself after that many frames.
void RunMessageLoop(const HostEvents& host, int signalFd, std::optional<int> frames);
