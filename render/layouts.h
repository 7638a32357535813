#pragma once

// The byte layouts the host and the shaders agree on.

#include <cstddef>

#include "world/matrix.h"
#include "world/path.h"

// The vertex shader's per-frame constants (register b0). The matrices are
// written as the host holds them, row after row, not transposed: the shader
// reads them with column-major packing and multiplies accordingly.
struct ConstantBuffer {
    Matrix4x4 View;
    Matrix4x4 Projection;
    float frame;      // stepCount before the frame's own step
    float cycle;      // the path ring's length
    float unused[2];  // padding to a 16-byte multiple; not read by the shader
};

static_assert(sizeof(ConstantBuffer) == 144);
static_assert(offsetof(ConstantBuffer, View) == 0);
static_assert(offsetof(ConstantBuffer, Projection) == 64);
static_assert(offsetof(ConstantBuffer, frame) == 128);
static_assert(offsetof(ConstantBuffer, cycle) == 132);

inline constexpr float FallCycle = static_cast<float>(PathRingLength);

// The instance stream: the whole domino table, one 16-byte record per domino.
inline constexpr unsigned InstanceStride = sizeof(PathPoint);
inline constexpr unsigned InstanceBufferSize = sizeof(PathState::dominoes);
static_assert(InstanceBufferSize == 8000);

// One instanced draw: an 18-vertex strip per domino.
inline constexpr unsigned DominoStripVertices = 18;
