/*
 * Turns the signals that end a run into numbers read from a descriptor, by blocking them first.
 */
#include "platform/common/termination_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

sigset_t TerminationSignalSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}

int OpenTerminationFd()
{
    const sigset_t signals = TerminationSignalSet();
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

TerminationSignals::TerminationSignals()
{
    const sigset_t signals = TerminationSignalSet();
    pthread_sigmask(SIG_BLOCK, &signals, &previous_);
    fd_ = OpenTerminationFd();
}

TerminationSignals::~TerminationSignals()
{
    // Drained before the old mask returns: a signal still pending would be delivered on unblocking
    // and could kill the process.
    while (Take() != 0) {
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int TerminationSignals::Take()
{
    signalfd_siginfo info;
    // The descriptor is non-blocking, so with nothing pending the read fails at once and the
    // result is 0.
    if (fd_ >= 0 && read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        return static_cast<int>(info.ssi_signo);
    }
    return 0;
}
