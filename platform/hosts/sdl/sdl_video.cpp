#include "platform/hosts/sdl/sdl_video.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdlib>
#include <string>

#include "platform/saver/saver_library.h"

namespace {

// SDL connects to the session bus as it starts (for input methods and
// screen-saver inhibition, neither of which a screen saver needs). With no
// bus address in the environment, libdbus falls back to autolaunching a bus
// daemon through dbus-launch, which needs $DISPLAY and then outlives us. So
// SDL's bus set-up runs once with $DISPLAY hidden: a bus that exists (at its
// usual place in $XDG_RUNTIME_DIR) is still used, none is started, and SDL does
// not try again. Single-threaded here, so the environment may change.
void KeepSdlFromLaunchingASessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* display = std::getenv("DISPLAY");
    if ((address != nullptr && *address != '\0') || display == nullptr) {
        SDL_Init(0);
        return;
    }
    const std::string shown = display;
    unsetenv("DISPLAY");
    SDL_Init(0);
    setenv("DISPLAY", shown.c_str(), 1);
}

// When a window gets the keyboard, SDL reports the keys already held down
// then (on Wayland, the held modifiers) as presses, right after the focus
// event and in the same instant. For the full-screen saver, which any key
// ends, such a key is no new input, nor is a key's repeat; its release is
// ignored like any release, and its next press counts. A window of its own
// closes only on Escape or q, which no such guess may swallow: a real press
// can come in the same instant as a focus event (a new keyboard device makes
// the compositor send the keyboard again).
struct FocusKeys {
    bool justFocused = false;
    Uint32 focusedAt = 0;

    bool HeldAtFocus(const SDL_Event& event)
    {
        const bool held = justFocused && event.type == SDL_KEYDOWN && event.key.timestamp - focusedAt <= 1;
        const bool focus = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        justFocused = held || focus;
        if (focus) {
            focusedAt = event.window.timestamp;
        }
        return held;
    }
};

FocusKeys focusKeys;

// The desktop's virtual-key code of a key: letters and digits as their
// upper-case characters, Escape as VK_ESCAPE; any other key is a key all the
// same (the full-screen saver ends on every one).
WPARAM VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<WPARAM>(key);
    }
    return key == SDLK_ESCAPE ? VK_ESCAPE : 0xFF;
}

}  // namespace

bool StartSdlVideo(const char* driver, std::string& problem)
{
    KeepSdlFromLaunchingASessionBus();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // SDL keeps the screen saver from starting while its windows are open
    // (on Wayland with an idle inhibitor); a screen saver must leave the
    // system's blanking, locking and power saving alone.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        problem = std::string("cannot use the display: ") + SDL_GetError();
        return false;
    }
    return true;
}

void DeliverSdlEvents(SDL_Window* shown, HWND window, bool sizesWindow)
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0 && !saver.quitPosted) {
        const bool heldAtFocus = focusKeys.HeldAtFocus(event) && saver.mode == SaverMode::FullScreen;
        switch (event.type) {
        case SDL_KEYDOWN:
            if (!heldAtFocus && event.key.repeat == 0) {
                SaverWindowProc(window, WM_KEYDOWN, VirtualKey(event.key.keysym.sym), 0);
            }
            break;
        case SDL_MOUSEMOTION:
            SaverWindowProc(window, WM_MOUSEMOVE, 0, PointParam(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN: {
            const UINT message = event.button.button == SDL_BUTTON_RIGHT    ? WM_RBUTTONDOWN
                                 : event.button.button == SDL_BUTTON_MIDDLE ? WM_MBUTTONDOWN
                                                                            : WM_LBUTTONDOWN;
            SaverWindowProc(window, message, 0, PointParam(event.button.x, event.button.y));
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && sizesWindow) {
                SDL_GL_GetDrawableSize(shown, &window->width, &window->height);
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                SaverWindowProc(window, WM_PAINT, 0, 0);
            } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                SaverWindowProc(window, WM_CLOSE, 0, 0);
            }
            break;
        case SDL_QUIT:
            SaverWindowProc(window, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
    }
}

int SdlConnectionFd(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) {
        return -1;
    }
    if (info.subsystem == SDL_SYSWM_X11) {
        return ConnectionNumber(info.info.x11.display);
    }
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        return wl_display_get_fd(info.info.wl.display);
    }
    return -1;
}

void SdlPointerPosition(int* x, int* y)
{
    SDL_GetGlobalMouseState(x, y);
}

void SdlHideCursor()
{
    SDL_ShowCursor(SDL_DISABLE);
}
