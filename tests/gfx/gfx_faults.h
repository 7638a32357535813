#pragma once

// Faults the real driver cannot be made to produce, and counts of live
// objects, for the graphics layer's tests. The layer's create calls, object
// counts and GL versions pass through points (platform/gfx/internal.h,
// desktop_context.h) that a test program's link wraps with these
// (gfx_faults in tests/gfx/CMakeLists.txt); the layer itself keeps none.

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

// Turns every fault off and zeroes the create call count.
void ResetHooks();

// Objects of a kind that are alive now.
int LiveObjectCount(ObjectKind kind);

}  // namespace gfx::test
