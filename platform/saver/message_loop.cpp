#include "platform/saver/message_loop.h"

#include <SDL.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <ctime>

#include "platform/saver/saver_library.h"

namespace {

// A pointer position in an SDL window, in the saver window's client
// coordinates (the window system's units, from the desktop's top left): a
// window in parts puts each part at its output's place.
LPARAM ClientPoint(Uint32 windowId, int x, int y)
{
    for (const HostWindowPart& part : saver.window.parts) {
        if (SDL_GetWindowID(part.sdl) == windowId) {
            return PointParam(part.screenX - saver.originX + x, part.screenY - saver.originY + y);
        }
    }
    return PointParam(x, y);
}

// When a window gets the keyboard, SDL reports the keys already held down
// then (on Wayland, the held modifiers) as presses, right after the focus
// event and in the same instant. Such a key is no new input, nor is a key's
// repeat; its release is ignored like any release, and its next press counts.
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

// SDL's events, as the messages of the saver window.
void DeliverSdlEvents(bool ownWindow, FocusKeys& focusKeys)
{
    HWND window = &saver.window;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0 && !saver.quitPosted) {
        const bool heldAtFocus = focusKeys.HeldAtFocus(event);
        switch (event.type) {
        case SDL_KEYDOWN:
            if (!heldAtFocus && event.key.repeat == 0) {
                SaverWindowProc(window, WM_KEYDOWN, static_cast<WPARAM>(event.key.keysym.sym), 0);
            }
            break;
        case SDL_MOUSEMOTION:
            SaverWindowProc(window, WM_MOUSEMOVE, 0, ClientPoint(event.motion.windowID, event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN: {
            const UINT message = event.button.button == SDL_BUTTON_RIGHT    ? WM_RBUTTONDOWN
                                 : event.button.button == SDL_BUTTON_MIDDLE ? WM_MBUTTONDOWN
                                                                            : WM_LBUTTONDOWN;
            SaverWindowProc(window, message, 0, ClientPoint(event.button.windowID, event.button.x, event.button.y));
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && ownWindow) {
                // SDL watches only windows of its own; the host keeps the
                // size of a foreign one (ProcessX11Events) or of one in parts.
                SDL_GL_GetDrawableSize(saver.window.sdl, &saver.window.width, &saver.window.height);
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

bool SignalArrived(int signalFd)
{
    signalfd_siginfo info;
    bool arrived = false;
    while (signalFd >= 0 && read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        arrived = true;
    }
    return arrived;
}

}  // namespace

void RunMessageLoop(const HostEvents& host, int signalFd, std::optional<int> frames)
{
    pollfd fds[3] = {
        {host.fds[0], POLLIN, 0},
        {host.fds[1], POLLIN, 0},
        {signalFd, POLLIN, 0},
    };
    HWND window = &saver.window;
    FocusKeys focusKeys;
    while (!saver.quitPosted) {
        DeliverSdlEvents(host.sdlSizesWindow, focusKeys);
        const bool windowGone = host.process && host.process();
        if (saver.quitPosted) {
            break;
        }
        if (windowGone) {
            // The window we draw into is gone: the saver ends with it.
            saver.closing = true;
            DestroySaverWindow();
            break;
        }
        if (SignalArrived(signalFd)) {
            StartClosing();
        }
        if (saver.closePosted) {
            saver.closePosted = false;
            SaverWindowProc(window, WM_CLOSE, 0, 0);
            continue;
        }

        SaverTimer* timer = NextTimer();
        const std::int64_t now = MonotonicNowNs();
        if (timer != nullptr && now >= timer->deadlineNs) {
            const std::int64_t due = timer->deadlineNs;
            SaverWindowProc(window, WM_TIMER, timer->id, 0);
            ++saver.ticksDelivered;
            if (timer->active) {
                timer->deadlineNs = NextTickDeadline(due, MonotonicNowNs(), timer->periodNs);
            }
            if (frames && saver.ticksDelivered >= static_cast<std::uint64_t>(*frames)) {
                StartClosing();
            }
            continue;
        }

        timespec timeout{};
        timespec* wait = nullptr;
        if (timer != nullptr) {
            const std::int64_t left = timer->deadlineNs - now;
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
            wait = &timeout;
        }
        ppoll(fds, 3, wait, nullptr);
    }
}
