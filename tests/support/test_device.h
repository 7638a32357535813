#pragma once

// A device for tests and benchmarks, made through the graphics layer the way
// the saver's set-up makes its own.

#include <d3d11.h>

#include "platform/window/host_window.h"

// Makes a device, its immediate context and a swap chain on `window` (on its
// SDL window when it has one, headless otherwise) at the window's size.
// Returns the layer's result.
HRESULT CreateTestDevice(HostWindow* window, IDXGISwapChain** swapChain, ID3D11Device** device,
                         ID3D11DeviceContext** context);
