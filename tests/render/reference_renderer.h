#pragma once

// A plain CPU rendering of the dominoes, written from the documented rules
// (strip, tilt, placement, row-vector matrices, clockwise front faces, depth
// 0..1 with a less test, the edge rule) to hold the GPU's frame against.

#include <cstdint>
#include <vector>

#include "render/layouts.h"
#include "world/path_point.h"

struct ReferenceFaults {
    bool transposeView = false;   // the host's View written column by column
    bool frontFacesCulled = false; // counter-clockwise taken for the front
};

// RGBA8, rows top-down.
std::vector<std::uint8_t> RenderReference(const ConstantBuffer& constants, const PathPoint* dominoes, int count,
                                          int width, int height, ReferenceFaults faults = {});
