#pragma once

#include <signal.h>

// The signals that end a run: SIGTERM from a daemon, SIGINT from a user at a
// terminal, SIGHUP when that terminal goes. Every mode catches them the same
// way: blocked, and read from a signal descriptor where the mode can end
// cleanly (the message loop, the idle watcher's GLib loop, a write waiting on
// a pipe).
sigset_t TerminationSignalSet();

// A descriptor (non-blocking, close-on-exec) readable while a termination
// signal is pending; -1 if none can be made. It reads nothing by itself.
int OpenTerminationFd();

// The termination signals caught for one run: blocked from construction
// (made before any thread starts, so that every thread inherits the block and
// none takes a signal instead), seen through `fd()`. At its end a signal still
// pending is taken (it came once the run was over), and the signal mask is
// restored.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int fd() const { return fd_; }
    // The number of a signal that came, taken; 0 when none is pending.
    int Take();

private:
    sigset_t previous_{};
    int fd_ = -1;
};
