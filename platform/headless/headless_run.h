#pragma once

#include <cstdint>

#include "platform/common/failure.h"
#include "platform/headless/output_pattern.h"
#include "platform/saver/saver_options.h"

// The saver with no display: window creation on a headless swap chain, then
// the given number of timer ticks, delivered back to back; the pictures go
// to PNG files or, for "-", to standard output as a video stream. SIGTERM,
// SIGINT and SIGHUP end the run between frames, once the file being written
// is complete, or at once while a write waits on a pipe's reader. Fails with
// 1 when a frame or picture failed, 2 for a size the memory cannot hold, and
// with 128 + the signal's number (and no line) when a signal ended the run.
//
// `encoders` > 0 sets the number of encoder threads (else one per processor
// the process may run on). `firstFrame` > 1 starts the count there (the frames before it are not
// drawn), so that the end of a very long run can be tried quickly.
Failure RunHeadless(const SaverOptions& options, const OutputPattern& pattern, int encoders = 0,
                    std::int64_t firstFrame = 1);
