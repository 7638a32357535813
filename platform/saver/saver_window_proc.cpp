// The library's window procedure and default procedure: the rules of the
// screen saver library for the saver window (cursor, closing on input, the
// end of the message loop). Input closes only a full-screen saver; a window
// of its own closes on Escape, q or its close button; previews and windows
// given by a daemon close only when told to.
//
// Not here, having no counterpart on X11: the input-method context, help and
// context-menu forwarding to a preview host, set-text and system commands.

#include <sched.h>

#include <cstdlib>
#include <ctime>

#include "platform/saver/saver_library.h"
#include "shell/screen_saver.h"

// Keeps one shared record of the saver's run and turns window messages into changes of it. A
// message enters SaverWindowProc, which drops it or hands it on to ScreenSaverProc;
// DefScreenSaverProc decides whether input ends the run. Ending takes two steps: StartClosing sets
// flags, and DestroySaverWindow stops the timers and sends WM_DESTROY, which sets quitPosted.
// StartSaverLibrary must run before CreateSaverWindow, since it resets the whole record. The
// record is never deleted, so it stays valid through process exit.
SaverLibrary& saver = *new SaverLibrary;

namespace {

bool ClosesOnInput()
{
    return saver.mode == SaverMode::FullScreen;
}

// Only full screen hides the cursor: a window of its own keeps it, just as a preview does. A host
// without the hook is left alone.
void HideCursorUnlessPreviewing()
{
    if (ClosesOnInput() && saver.host != nullptr && saver.host->hideCursor != nullptr) {
        saver.host->hideCursor();
    }
}

bool IsInput(UINT message)
{
    return message == WM_KEYDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN ||
           message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ScreenSaverProc(window, message, wParam, lParam);
}

}  // namespace

// Reads a clock that changes of the wall time do not move, so timer deadlines neither jump nor
// stall.
std::int64_t MonotonicNowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

LRESULT SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (saver.pointerKnownAtCreation) {
            if (saver.host != nullptr && saver.host->pointerPosition != nullptr) {
                saver.host->pointerPosition(&saver.cursorX, &saver.cursorY);
            }
            // From here the first WM_MOUSEMOVE is measured against this position; otherwise that
            // move only records where the pointer is.
            saver.cursorKnown = true;
        }
        HideCursorUnlessPreviewing();
        break;
    case WM_TIMER:
        // A tick that arrives after StartClosing is dropped before the saver procedure can act on
        // it.
        if (saver.closing) {
            return 0;
        }
        sched_yield();
        break;
    case WM_DESTROY:
        saver.quitPosted = true;
        break;
    case WM_PAINT:
        if (saver.closing) {
            return 0;
        }
        HideCursorUnlessPreviewing();
        break;
    default:
        if (IsInput(message) && saver.closing) {
            return 0;
        }
        break;
    }
    return PassOn(window, message, wParam, lParam);
}

LRESULT WINAPI DefScreenSaverProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (ClosesOnInput()) {
            StartClosing();
        } else if (saver.mode == SaverMode::OwnWindow && (wParam == VK_ESCAPE || wParam == 'Q')) {
            StartClosing();
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (ClosesOnInput()) {
            StartClosing();
        }
        break;
    case WM_MOUSEMOVE:
        if (ClosesOnInput()) {
            // Adding the window's origin turns window coordinates into desktop ones: origin -1920
            // and point 10 give -1910.
            const int x = saver.originX + PointParamX(lParam);
            const int y = saver.originY + PointParamY(lParam);
            // The reference is set once, at creation or here. Small moves leave it alone, so a
            // slow drift adds up and closes the saver once either axis is beyond the threshold.
            if (!saver.cursorKnown) {
                saver.cursorX = x;
                saver.cursorY = y;
                saver.cursorKnown = true;
            } else if (std::abs(x - saver.cursorX) > MouseMoveThreshold ||
                       std::abs(y - saver.cursorY) > MouseMoveThreshold) {
                StartClosing();
            }
        }
        break;
    case WM_CLOSE:
        // Set first, so that ticks, paints and input arriving from now on are dropped; WM_DESTROY
        // is not filtered and still gets through.
        saver.closing = true;
        DestroySaverWindow();
        break;
    default:
        break;
    }
    return 0;
}

void StartSaverLibrary(SaverMode mode, const SaverHost* host)
{
    saver = SaverLibrary{};
    saver.mode = mode;
    saver.host = host;
}

void CreateSaverWindow(const OpenedWindow& opened)
{
    saver.window = opened.window;
    saver.originX = opened.originX;
    saver.originY = opened.originY;
    saver.pointerKnownAtCreation = opened.pointerKnownAtCreation;
    // Must be set before WM_CREATE goes out: SetTimer refuses a call while this is false, and the
    // saver procedure may start its timer there.
    saver.windowExists = true;
    SaverWindowProc(saver.window, WM_CREATE, 0, 0);
}

void DestroySaverWindow()
{
    if (!saver.windowExists) {
        return;
    }
    // Cleared before WM_DESTROY is sent, so that a nested or repeated call returns at once and
    // SetTimer cannot start a timer on a dying window.
    saver.windowExists = false;
    for (SaverTimer& timer : saver.timers) {
        timer.active = false;
    }
    SaverWindowProc(saver.window, WM_DESTROY, 0, 0);
}

// Destroys nothing itself, so a message handler can call it while the window is still in use.
void StartClosing()
{
    saver.closing = true;
    saver.closePosted = true;
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback)
{
    if (window != saver.window || callback != nullptr || periodMs == 0 || !saver.windowExists) {
        return 0;
    }
    SaverTimer* slot = nullptr;
    // The scan goes on past a free slot, because an active timer with the same id may follow; the
    // free one serves only if none matches. When other ids hold every slot, the call fails with 0.
    for (SaverTimer& timer : saver.timers) {
        if (timer.active && timer.id == id) {
            slot = &timer;   // setting an existing timer again restarts it
            break;
        }
        if (!timer.active && slot == nullptr) {
            slot = &timer;
        }
    }
    if (slot == nullptr) {
        return 0;
    }
    slot->id = id;
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
    slot->periodNs = static_cast<std::int64_t>(periodMs) * 1'000'000;
    slot->deadlineNs = MonotonicNowNs() + slot->periodNs;
    slot->active = true;
    return id == 0 ? 1 : id;
}

// The earliest deadline wins, and the earlier slot on a tie; null when no timer is active. The
// deadline may already have passed, and nothing here moves it on.
SaverTimer* NextTimer()
{
    SaverTimer* next = nullptr;
    for (SaverTimer& timer : saver.timers) {
        if (timer.active && (next == nullptr || timer.deadlineNs < next->deadlineNs)) {
            next = &timer;
        }
    }
    return next;
}
