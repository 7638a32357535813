#include "platform/saver/message_loop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/common/printable.h"
#include "platform/common/termination_signals.h"
#include "platform/saver/saver_library.h"

namespace {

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

void RunMessageLoop(const SaverHost& host, int signalFd, std::optional<int> frames)
{
    int hostFds[2] = {-1, -1};
    host.descriptors(hostFds);
    pollfd fds[3] = {
        {hostFds[0], POLLIN, 0},
        {hostFds[1], POLLIN, 0},
        {signalFd, POLLIN, 0},
    };
    HWND window = saver.window;
    // The first tick is due at once: the saver's first frame waits for no
    // period, only for the window. The grid of ticks starts from it.
    const std::int64_t start = MonotonicNowNs();
    for (SaverTimer& timer : saver.timers) {
        if (timer.active) {
            timer.deadlineNs = start;
        }
    }
    while (!saver.quitPosted) {
        const bool windowGone = host.process();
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

int RunSaverWindow(const SaverHost& host, const SaverOptions& options)
{
    const int signalFd = BlockTerminationSignals();
    saver.mode = options.mode;
    saver.host = &host;
    std::string problem;
    OpenedWindow opened;
    if (const int status = host.open(options, signalFd, opened, problem); status != 0) {
        if (status < 0) {
            return 0;   // told to end before the window was there
        }
        Complain(status == 2 ? problem + " (see 'dominoes --help')" : problem);
        return status;
    }
    CreateSaverWindow(opened);
    RunMessageLoop(host, signalFd, options.frames);
    const int status = host.close(problem);
    if (status != 0) {
        Complain(problem);
    }
    return status;
}
