#include "platform/hosts/sdl/sdl_video.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/hosts/shared/held_keys.h"
#include "platform/saver/saver_library.h"
#include "platform/winapi/mouse_button.h"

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
// event and in the same instant: for the full-screen saver, which any key
// ends, those are the keys held when the keyboard came (held_keys.h). A
// key's repeat is no new input either. A window of its own closes only on
// Escape or q, which no such guess may swallow: a real press can come in the
// same instant as a focus event (a new keyboard device makes the compositor
// send the keyboard again).
struct FocusKeys {
    bool justFocused = false;
    Uint32 focusedAt = 0;
    HeldKeys held;
};

FocusKeys focusKeys;

// Whether the event is a new key press, noting the keys held at focus.
bool NewKeyPress(FocusKeys& keys, const SDL_Event& event, bool guessHeld)
{
    const bool focus = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
    const bool press = event.type == SDL_KEYDOWN;
    const bool heldAtFocus = guessHeld && keys.justFocused && press && event.key.timestamp - keys.focusedAt <= 1;
    keys.justFocused = heldAtFocus || focus;
    if (focus) {
        keys.focusedAt = event.window.timestamp;
        KeyboardCame(keys.held, nullptr, 0);
    }
    const auto key = static_cast<std::uint32_t>(press || event.type == SDL_KEYUP ? event.key.keysym.scancode : 0);
    if (event.type == SDL_KEYUP) {
        Released(keys.held, key);
    }
    if (heldAtFocus) {
        HeldWhenKeyboardCame(keys.held, key);
        return false;
    }
    return press && event.key.repeat == 0 && NewPress(keys.held, key);
}

MouseButton ButtonOf(Uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return MouseButton::Left;
    case SDL_BUTTON_MIDDLE:
        return MouseButton::Middle;
    case SDL_BUTTON_RIGHT:
        return MouseButton::Right;
    default:
        return MouseButton::Other;
    }
}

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

Failure StartSdlVideo(const char* driver)
{
    KeepSdlFromLaunchingASessionBus();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // SDL keeps the screen saver from starting while its windows are open
    // (on Wayland with an idle inhibitor); a screen saver must leave the
    // system's blanking, locking and power saving alone.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return Cannot(std::string("cannot use the display: ") + SDL_GetError());
    }
    return {};
}

void DeliverSdlEvents(SDL_Window* shown, HWND window, bool sizesWindow)
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0 && !saver.quitPosted) {
        const bool newPress = NewKeyPress(focusKeys, event, saver.mode == SaverMode::FullScreen);
        switch (event.type) {
        case SDL_KEYDOWN:
            if (newPress) {
                SaverWindowProc(window, WM_KEYDOWN, VirtualKey(event.key.keysym.sym), 0);
            }
            break;
        case SDL_MOUSEMOTION:
            SaverWindowProc(window, WM_MOUSEMOVE, 0, PointParam(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
            SaverWindowProc(window, ButtonDownMessage(ButtonOf(event.button.button)), 0,
                            PointParam(event.button.x, event.button.y));
            break;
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
