#pragma once

// The stand-in for the screen saver library: the state it keeps for the one
// saver window, and the operations its parts share. Everything runs on the
// thread of the message loop.

#include <windows.h>

#include <cstdint>

#include "platform/saver/saver_host.h"
#include "platform/saver/saver_options.h"

// Pointer travel, in pixels along either axis, that counts as a real move: the
// jitter of a resting hand and the synthetic move of a newly mapped window
// stay below it.
inline constexpr int MouseMoveThreshold = 4;

struct SaverTimer {
    UINT_PTR id = 0;
    std::int64_t periodNs = 0;
    std::int64_t deadlineNs = 0;   // the next tick on the timer's steady grid
    bool active = false;
};

struct SaverLibrary {
    HWND window = nullptr;             // the host's, from CreateSaverWindow
    SaverMode mode = SaverMode::OwnWindow;
    const SaverHost* host = nullptr;   // the window system shown on; null headless
    bool windowExists = false;
    bool closing = false;          // decided to end: no more frames
    bool closePosted = false;      // a close request waits in the queue
    bool quitPosted = false;       // the message loop ends
    int cursorX = 0;               // where the pointer first was, screen coordinates
    int cursorY = 0;
    bool pointerKnownAtCreation = true;   // OpenedWindow's
    bool cursorKnown = false;      // cursorX and cursorY hold where the pointer first was
    int originX = 0;               // the window's top left on the screen
    int originY = 0;
    SaverTimer timers[4];
    std::uint64_t ticksDelivered = 0;
};

// The library of the one saver window in the process; never destroyed.
// StartSaverLibrary makes it anew for each run, so nothing of an earlier
// run (a test's, in the same process) is left in it.
extern SaverLibrary& saver;

// A new library for a saver in `mode` shown on `host` (null headless).
void StartSaverLibrary(SaverMode mode, const SaverHost* host);

// The library's own window procedure: what it does before or instead of
// handing a message to ScreenSaverProc.
LRESULT SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Window creation and destruction as the saver procedure sees them: the
// window the host made becomes the saver window.
void CreateSaverWindow(const OpenedWindow& opened);
void DestroySaverWindow();

// Decide to end the saver: no more frames, and a close request is queued.
void StartClosing();

// The earliest active timer, or null.
SaverTimer* NextTimer();

std::int64_t MonotonicNowNs();

// After the tick due at `deadline`, the next tick on the steady grid
// deadline + k * period (k >= 1): the next grid point when the frame ended
// before it, else the latest one already past, so due at once. Ticks missed
// while a frame ran long or waited for the display come as one, never as a
// burst, and a display slower than the grid paces every frame.
constexpr std::int64_t NextTickDeadline(std::int64_t deadline, std::int64_t now, std::int64_t period)
{
    if (now < deadline + period) {
        return deadline + period;
    }
    return deadline + (now - deadline) / period * period;
}

// Window-message parameters as the desktop packs them.
constexpr LPARAM PointParam(int x, int y)
{
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}
constexpr int PointParamX(LPARAM lParam) { return static_cast<std::int16_t>(lParam & 0xFFFF); }
constexpr int PointParamY(LPARAM lParam) { return static_cast<std::int16_t>((lParam >> 16) & 0xFFFF); }
