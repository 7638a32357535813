/*
 * Runs a saver procedure from browser callbacks, with its state in the one static host, which is
 * still there after RunWebHost returns. RunWebHost checks the page, sends WM_CREATE and registers
 * the callbacks, which pass browser events to the procedure through Deliver. The procedure has to
 * call SetTimer to start the pacer; until then animation frames pass without a tick. Messages it
 * leaves to DefScreenSaverProc come back here for the full-screen toggle and the cursor.
 */
#include "platform/web/web_host.h"

#include "platform/web/page.h"
#include "platform/web/page_options.h"
#include "platform/web/tick_pacer.h"
#include "platform/web/webgl_context.h"
#include "platform/window/host_window.h"
#include "platform/winapi/mouse_button.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <string>

namespace {

constexpr double CursorHideDelayMs = 2000.0;

struct WebHost {
    WindowProcedure procedure = nullptr;
    // Its address is the window handle the procedure receives, and the only one SetTimer accepts.
    HostWindow window;
    PageOptions options;
    TickPacer pacer;
    UINT_PTR timerId = 0;
    std::int64_t framesDrawn = 0; // a page may run for years at 100 ticks a second
    long cursorTimeout = 0;
    bool destroyed = false;
};

WebHost host;

void HideCursor(void*)
{
    // The timeout has just fired, so its id is forgotten; RestartCursorTimeout then has no spent
    // one to clear.
    host.cursorTimeout = 0;
    SetCursorHidden(true);
}

void RestartCursorTimeout()
{
    // The pending timeout goes first, so that the delay counts from the latest movement and not
    // from an earlier one.
    if (host.cursorTimeout != 0) {
        emscripten_clear_timeout(host.cursorTimeout);
    }
    host.cursorTimeout = emscripten_set_timeout(HideCursor, CursorHideDelayMs, nullptr);
}

LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam)
{
    return host.procedure(&host.window, message, wParam, lParam);
}

EM_BOOL OnAnimationFrame(double nowMs, void*)
{
    if (host.destroyed) {
        return EM_FALSE;
    }
    // Frames that come faster than the grid keep the loop going without a tick. Slower ones get
    // one tick each: with a 10 ms period and frames 16.7 ms apart that is about 60 ticks a second,
    // not 100.
    if (!TickDue(host.pacer, nowMs)) {
        return EM_TRUE;
    }
    Deliver(WM_TIMER, host.timerId, 0);
    ++host.framesDrawn;
    // With a limit of 3 the third tick makes this true; a limit of 0 never does.
    const bool done = host.options.frames != 0 && host.framesDrawn >= host.options.frames;
    ReportFrames(host.framesDrawn, done);
    // At the frame limit the loop ends and the last frame stays on the canvas.
    return done ? EM_FALSE : EM_TRUE;
}

// WM_KEYDOWN's lParam bit 30: the key was already down (auto-repeat).
constexpr LPARAM KeyWasDown = LPARAM{1} << 30;

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*)
{
    Deliver(WM_KEYDOWN, static_cast<WPARAM>(event->keyCode), event->repeat ? KeyWasDown : 0);
    return EM_FALSE; // the browser's own keys keep working
}

EM_BOOL OnMouseDown(int, const EmscriptenMouseEvent* event, void*)
{
    // The DOM's numbers: 0 the main button, 1 the middle one, 2 the second.
    const MouseButton button = event->button == 0   ? MouseButton::Left
                               : event->button == 1 ? MouseButton::Middle
                               : event->button == 2 ? MouseButton::Right
                                                    : MouseButton::Other;
    Deliver(ButtonDownMessage(button), 0, 0);
    return EM_FALSE;
}

EM_BOOL OnMouseMove(int, const EmscriptenMouseEvent*, void*)
{
    // No position is passed: DefScreenSaverProc only needs to know that the mouse moved.
    Deliver(WM_MOUSEMOVE, 0, 0);
    return EM_FALSE;
}

const char* OnBeforeUnload(int, const void*, void*)
{
    // The flag lets WM_DESTROY out once at most, and also ends the animation loop at its next
    // frame.
    if (!host.destroyed) {
        Deliver(WM_DESTROY, 0, 0);
        host.destroyed = true;
    }
    return nullptr; // never ask the user to stay
}

} // namespace

int RunWebHost(WindowProcedure procedure)
{
    host.procedure = procedure;

    char framesParam[64];
    const bool hasFrames = ReadFramesParam(framesParam, sizeof framesParam);
    std::string error;
    // This check and the WebGL2 one come before WM_CREATE, so a refused page never calls the
    // procedure. The results differ: 2 for a bad parameter, 1 for no WebGL2.
    if (!ParsePageOptions(hasFrames ? framesParam : nullptr, host.options, error)) {
        ShowPageMessage(error.c_str());
        return 2;
    }
    if (!BrowserHasWebGL2()) {
        ShowPageMessage("This page draws with WebGL2, which this browser does not offer "
                        "(or has turned off). Try a current browser with hardware acceleration on.");
        return 1;
    }

    SizeCanvasToPage(host.window.width, host.window.height);
    // Comes before WM_CREATE, in which the procedure may make its context. Only a run with a frame
    // limit asks for it, as its last picture has to stay.
    KeepDrawingBuffer(host.options.frames != 0);

    Deliver(WM_CREATE, 0, 0);

    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnKeyDown);
    emscripten_set_mousedown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnMouseDown);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnMouseMove);
    emscripten_set_beforeunload_callback(nullptr, OnBeforeUnload);
    RestartCursorTimeout();
    ReportFrames(0, false);

    emscripten_request_animation_frame_loop(OnAnimationFrame, nullptr);
    return 0;
}

// There is one timer: a further call replaces its id and starts the grid afresh from now. A period
// of 0 is not refused, since StartTicks raises it to 10 ms.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback)
{
    if (window != &host.window || id == 0 || callback != nullptr) {
        return 0;
    }
    host.timerId = id;
    StartTicks(host.pacer, emscripten_get_now(), static_cast<double>(periodMs));
    return id;
}

LRESULT WINAPI DefScreenSaverProc(HWND, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if ((lParam & KeyWasDown) == 0) { // a held key toggles once
            ToggleFullscreen();
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // Called inside the browser's input event, which full screen requires.
        ToggleFullscreen();
        return 0;
    case WM_MOUSEMOVE:
        SetCursorHidden(false);
        RestartCursorTimeout();
        return 0;
    default:
        return 0;
    }
}
