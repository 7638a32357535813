#pragma once

// Seams for the tests: faults the real driver cannot be made to produce, and
// counts of live objects.

#include "platform/gfx/gfx.h"

namespace gfx::test {

// Makes the n-th create call from now on (1 for the next one) fail with
// `code` without creating anything; n = 0 turns the fault off. Create calls
// are D3D11CreateDeviceAndSwapChain, SwapChain::GetBuffer and Device::Create*.
void FailCreateCall(int n, HRESULT code);

// Create calls made since the last ResetHooks, whether they failed or not.
int CreateCallCount();

// Makes devices from now on as if the driver offered at most this OpenGL
// version (e.g. 33 for 3.3 core, without clip control); 0 for no limit.
void LimitGlVersion(int majorTimesTenPlusMinor);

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

// Turns every hook off and zeroes the create call count.
void ResetHooks();

// Objects of a kind that are alive now.
int LiveObjectCount(ObjectKind kind);

}  // namespace gfx::test
