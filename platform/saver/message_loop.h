#pragma once

#include <cstdint>
#include <optional>

#include "platform/common/termination_signals.h"
#include "platform/saver/saver_host.h"

// Where the saver's ticks come from. On screen they come on the timers'
// steady grid, the host's connection and the signals waited on between them;
// headless, nothing is waited on and they come back to back, as fast as the
// frames are drawn. Either way a hook may end the saver around a tick (its
// pictures failed, a frame was not drawn).
struct TickSource {
    bool backToBack = false;
    // Before each tick; false ends the saver instead.
    bool (*beforeTick)(void* data) = nullptr;
    // After each tick; false ends the saver.
    bool (*afterTick)(void* data) = nullptr;
    void* data = nullptr;
};

// The library's message loop for the saver window: what the host delivers
// (none headless) becomes the window's messages, the timers tick, and a
// termination signal, the end of a foreign window or `frames` ticks close the
// saver. Returns when WM_DESTROY has been delivered, with the number of the
// signal that ended the saver (0 when none did: one that comes while it is
// already closing ends nothing).
int RunMessageLoop(const SaverHost* host, const TickSource& ticks, TerminationSignals& signals,
                   std::optional<std::int64_t> frames);

// The whole life of an on-screen saver window on `host`: the termination
// signals blocked, the window made and created, the message loop, the host
// closed. Fails (1) when it could not run or the display went away, or (2)
// for bad input.
Failure RunSaverWindow(const SaverHost& host, const SaverOptions& options);
