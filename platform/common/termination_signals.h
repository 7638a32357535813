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

// Blocks the termination signals for the whole process and returns a
// descriptor (non-blocking, close-on-exec) that becomes readable when one
// arrives; -1 if none can be made. Called before any thread starts, so that
// none of them takes a signal instead.
int BlockTerminationSignals();
