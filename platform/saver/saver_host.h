#pragma once

// A window system the saver is shown on, as the library sees it. The program
// picks one at start-up (X11; Wayland's full-screen and desktop-layer
// surfaces; SDL's window of its own on Wayland), and the library runs the
// saver window over it. Each host keeps its state in its own files.

#include "platform/common/failure.h"
#include "platform/saver/saver_options.h"
#include "platform/window/host_window.h"

// What a host made for the saver window.
struct OpenedWindow {
    // Its size and what the graphics layer draws on: the host's, kept
    // current by it, and never destroyed (it outlives the graphics objects
    // released at process exit).
    HostWindow* window = nullptr;
    int originX = 0;   // the window's top left on the desktop
    int originY = 0;
    // Where the pointer is when the window is created, as the host tells it
    // (X11). Wayland tells a window only when the pointer enters it: the
    // first position reported is then where the pointer first was.
    bool pointerKnownAtCreation = true;
};

struct SaverHost {
    // Makes the window of options.mode and tells what it made in `opened`,
    // or the failure (1: it cannot, 2: bad input). When a termination signal
    // comes first it fails not and makes no window. Once `signalFd` is
    // readable such a signal has come: whatever the host waits for then (a
    // frame, the compositor) it stops waiting.
    Failure (*open)(const SaverOptions& options, int signalFd, OpenedWindow& opened);
    // The connections the message loop waits on besides the signal (-1: none).
    void (*descriptors)(int fds[2]);
    // Delivers what came from the window system as the window's messages;
    // true once the window the saver draws into is gone.
    bool (*process)();
    // Where the pointer is on the desktop, if the window system tells (null
    // where a window learns it only when the pointer moves over it).
    void (*pointerPosition)(int* x, int* y);
    // Hides the pointer over the window.
    void (*hideCursor)();
    // After the message loop: a failure (1) when the display went away.
    Failure (*close)();
};
