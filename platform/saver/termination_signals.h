#pragma once

#include <signal.h>

// The signals that end a run: SIGTERM from a daemon, SIGINT from a user at a
// terminal, SIGHUP when that terminal goes. Each run mode blocks them and looks
// for them where it can end cleanly.
inline sigset_t TerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    return signals;
}
