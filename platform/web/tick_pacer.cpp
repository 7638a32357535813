#include "platform/web/tick_pacer.h"

namespace {
constexpr double MinimumPeriodMs = 10.0;
}

void StartTicks(TickPacer& pacer, double nowMs, double periodMs)
{
    pacer.periodMs = periodMs < MinimumPeriodMs ? MinimumPeriodMs : periodMs;
    pacer.nextDueMs = nowMs + pacer.periodMs;
    pacer.running = true;
}

bool TickDue(TickPacer& pacer, double nowMs)
{
    if (!pacer.running || nowMs < pacer.nextDueMs) {
        return false;
    }
    // Move to the first grid point after now: a stall of several periods
    // gives one tick, not a burst.
    const double behind = nowMs - pacer.nextDueMs;
    const double missed = static_cast<double>(static_cast<long long>(behind / pacer.periodMs));
    pacer.nextDueMs += (missed + 1.0) * pacer.periodMs;
    return true;
}
