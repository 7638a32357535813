#pragma once

// A device for tests and benchmarks, made through the graphics layer the way
// the saver's set-up makes its own.

#include "platform/gfx/gfx.h"
#include "platform/winapi/host_window.h"

// Makes a device, its immediate context and a swap chain on `window` (on its
// SDL window when it has one, headless otherwise) at the window's size.
// Returns the layer's result.
HRESULT CreateTestDevice(HostWindow* window, gfx::SwapChain** swapChain, gfx::Device** device,
                         gfx::DeviceContext** context);
