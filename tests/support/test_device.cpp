/*
 * Describes a one-buffer, windowed swap chain at the window's size, then has a single call make it
 * together with the device and the immediate context.
 */
#include "tests/support/test_device.h"

HRESULT CreateTestDevice(HostWindow* window, IDXGISwapChain** swapChain, ID3D11Device** device,
                         ID3D11DeviceContext** context)
{
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = static_cast<UINT>(window->width);
    desc.BufferDesc.Height = static_cast<UINT>(window->height);
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    // The null just before `context` means the feature level obtained is not reported.
    return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                         &desc, swapChain, device, nullptr, context);
}
