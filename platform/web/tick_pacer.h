#pragma once

// Turns the browser's animation frames into saver ticks at the pace of the
// desktop host's timer: a steady grid of one tick per period, at most one tick
// per animation frame; grid points the page could not keep up with are
// skipped, never made up in a burst.

struct TickPacer {
    double periodMs = 0.0;
    double nextDueMs = 0.0;
    bool running = false;
};

// Starts (or restarts) the grid at `nowMs`: the first tick is due one period
// later. A period below 10 ms is raised to 10 ms, the timer's floor.
void StartTicks(TickPacer& pacer, double nowMs, double periodMs);

// True when the animation frame at `nowMs` is to deliver a tick.
bool TickDue(TickPacer& pacer, double nowMs);
