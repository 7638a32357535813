#include "platform/saver/message_loop.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <ctime>

#include "platform/saver/saver_library.h"

namespace {

// SDL's events, as the messages of the saver window.
void DeliverSdlEvents(bool ownWindow)
{
    HWND window = &saver.window;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0 && !saver.quitPosted) {
        switch (event.type) {
        case SDL_KEYDOWN:
            SaverWindowProc(window, WM_KEYDOWN, static_cast<WPARAM>(event.key.keysym.sym), 0);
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
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && ownWindow) {
                // SDL watches only windows of its own; the host keeps the
                // size of a foreign one (ProcessX11Events).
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

int SdlConnectionFd()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (saver.window.sdl == nullptr || !SDL_GetWindowWMInfo(saver.window.sdl, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return -1;
    }
    return ConnectionNumber(info.info.x11.display);
}

}  // namespace

void RunMessageLoop(X11Session& session, int signalFd, std::optional<int> frames)
{
    pollfd fds[3] = {
        {SdlConnectionFd(), POLLIN, 0},
        {ConnectionFd(session), POLLIN, 0},
        {signalFd, POLLIN, 0},
    };
    HWND window = &saver.window;
    while (!saver.quitPosted) {
        DeliverSdlEvents(session.watched == 0);
        ProcessX11Events(session);
        if (saver.quitPosted) {
            break;
        }
        if (session.watchedGone) {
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
