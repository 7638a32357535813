#include "platform/saver/message_loop.h"

#include <poll.h>

#include <ctime>
#include <string>

#include "platform/common/printable.h"
#include "platform/saver/saver_library.h"

int RunMessageLoop(const SaverHost* host, const TickSource& ticks, TerminationSignals& signals,
                   std::optional<std::int64_t> frames)
{
    int hostFds[2] = {-1, -1};
    if (host != nullptr) {
        host->descriptors(hostFds);
    }
    pollfd fds[3] = {
        {hostFds[0], POLLIN, 0},
        {hostFds[1], POLLIN, 0},
        {signals.fd(), POLLIN, 0},
    };
    HWND window = saver.window;
    int endedBy = 0;
    // The first tick is due at once: the saver's first frame waits for no
    // period, only for the window. The grid of ticks starts from it.
    const std::int64_t start = MonotonicNowNs();
    for (SaverTimer& timer : saver.timers) {
        if (timer.active) {
            timer.deadlineNs = start;
        }
    }
    while (!saver.quitPosted) {
        const bool windowGone = host != nullptr && host->process();
        if (saver.quitPosted) {
            break;
        }
        if (windowGone) {
            // The window we draw into is gone: the saver ends with it.
            saver.closing = true;
            DestroySaverWindow();
            break;
        }
        // Once closing, a signal is left to the run's end: it may have cut
        // short a write, which ends the run as the signal does.
        if (!saver.closing) {
            if (const int signal = signals.Take(); signal != 0) {
                endedBy = signal;
                StartClosing();
            }
        }
        if (saver.closePosted) {
            saver.closePosted = false;
            SaverWindowProc(window, WM_CLOSE, 0, 0);
            continue;
        }

        SaverTimer* timer = NextTimer();
        if (timer == nullptr && ticks.backToBack) {
            StartClosing();   // nothing else would ever come
            continue;
        }
        const std::int64_t now = MonotonicNowNs();
        if (timer != nullptr && (ticks.backToBack || now >= timer->deadlineNs)) {
            if (ticks.beforeTick != nullptr && !ticks.beforeTick(ticks.data)) {
                StartClosing();
                continue;
            }
            const std::int64_t due = timer->deadlineNs;
            SaverWindowProc(window, WM_TIMER, timer->id, 0);
            ++saver.ticksDelivered;
            if (timer->active && !ticks.backToBack) {
                timer->deadlineNs = NextTickDeadline(due, MonotonicNowNs(), timer->periodNs);
            }
            if ((ticks.afterTick != nullptr && !ticks.afterTick(ticks.data)) ||
                (frames && saver.ticksDelivered >= static_cast<std::uint64_t>(*frames))) {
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
    return endedBy;
}

Failure RunSaverWindow(const SaverHost& host, const SaverOptions& options)
{
    TerminationSignals signals;
    StartSaverLibrary(options.mode, &host);
    OpenedWindow opened;
    if (Failure failed = host.open(options, signals.fd(), opened); failed || opened.window == nullptr) {
        return failed;   // or told to end before the window was there
    }
    CreateSaverWindow(opened);
    RunMessageLoop(&host, {}, signals, options.frames);
    return host.close();
}
