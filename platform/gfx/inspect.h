#pragma once

// What the layer chose for a device or texture, for those that check it
// (the layer's tests): it changes nothing.

#include <cstdint>

#include "platform/gfx/gfx.h"

namespace gfx::test {

// True when the device draws its back buffer straight into the window now,
// with no copy at Present.
bool BackBufferInWindow(const Device* device);

// True when the back buffer is kept in the window's B, G, R, A order.
bool BackBufferInWindowOrder(const Texture2D* backBuffer);

// True once the texture has memory of its own (given at its first use).
bool HasMemory(const Texture2D* texture);

// The stencil value at (x, y) of a depth-stencil texture that has memory,
// counted from the bottom left as GL does.
std::uint8_t StencilAt(const Texture2D* texture, int x, int y);

}  // namespace gfx::test
