#pragma once

// The memory a headless run takes for its size, known before anything is
// drawn, so that a size the machine cannot hold is refused up front.

#include <cstdint>
#include <string>

#include "platform/headless/picture_writer.h"

// The back buffer and its depth, the pictures waiting to be written (or the
// one still), and what the encoders make of them.
std::uint64_t HeadlessRunBytes(int width, int height, bool everyFrame, const WriterShape& shape);

// Empty if that much fits in the machine's memory and swap and in what the
// process may still map (ulimit -v, ulimit -d); else why not, in a phrase
// ("they need 5.0 GiB of memory; the process may map 2.9 GiB more").
std::string MemoryProblem(std::uint64_t bytes);
