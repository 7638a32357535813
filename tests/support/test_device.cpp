/*
 * Describes a single-buffer, windowed swap chain of the window's size and passes the graphics
 * layer's result straight back, so callers must check it before they use the device.
 */
#include "tests/support/test_device.h"

HRESULT CreateTestDevice(HostWindow* window, gfx::SwapChain** swapChain, gfx::Device** device,
                         gfx::DeviceContext** context)
{
    gfx::SwapChainDesc desc{};
    desc.width = static_cast<UINT>(window->width);
    desc.height = static_cast<UINT>(window->height);
    desc.format = gfx::Format::R8G8B8A8_UNorm;
    // One sample per pixel at quality 0, so no multisampling.
    desc.sampleDesc = {1, 0};
    desc.bufferUsage = gfx::UsageRenderTargetOutput;
    desc.bufferCount = 1;
    desc.outputWindow = window;
    desc.windowed = TRUE;
    return gfx::CreateDeviceAndSwapChain(nullptr, gfx::DriverType::Hardware, nullptr, 0, nullptr, 0, 7, &desc,
                                         swapChain, device, nullptr, context);
}
