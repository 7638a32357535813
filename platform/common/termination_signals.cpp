/*
 * Blocks the termination signals first, so that they stay pending for the signalfd to report.
 */
#include "platform/common/termination_signals.h"

#include <sys/signalfd.h>

int BlockTerminationSignals()
{
    const sigset_t signals = TerminationSignals();
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}
