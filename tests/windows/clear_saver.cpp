// A saver that only clears its window with D3D11 and presents, one frame a
// tick: the library under test without the system.

#include <windows.h>
#include <d3d11.h>

#include "platform/windows/screen_saver_contract.h"

namespace {

// Filled by Create and used on each timer tick. `target` is set last, so a non-null `target` means
// the other three are set as well.
IDXGISwapChain* swapChain = nullptr;
ID3D11Device* device = nullptr;
ID3D11DeviceContext* context = nullptr;
ID3D11RenderTargetView* target = nullptr;

void Create(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    DXGI_SWAP_CHAIN_DESC desc{};
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    desc.BufferDesc.Width = static_cast<UINT>(client.right);
    desc.BufferDesc.Height = static_cast<UINT>(client.bottom);
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context))) {
        // Leaves `target` null, and the timer ticks then draw nothing.
        return;
    }
    ID3D11Texture2D* back = nullptr;
    swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back));
    device->CreateRenderTargetView(back, nullptr, &target);
    // The view keeps its own reference to the back buffer, so the one from GetBuffer can go.
    back->Release();
}

}  // namespace

LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        Create(window);
        // Started even if Create failed; a tick is due about every 10 ms.
        SetTimer(window, 1, 10, nullptr);
        break;
    case WM_TIMER:
        if (target != nullptr) {
            const float colour[4] = {0.8f, 0.4f, 0.1f, 1.0f};
            context->OMSetRenderTargets(1, &target, nullptr);
            context->ClearRenderTargetView(target, colour);
            // The interval of 1 ties presenting to the display's refresh, whatever the timer's
            // rate.
            swapChain->Present(1, 0);
        }
        break;
    default:
        break;
    }
    // Handled messages come here too, so the default treatment applies to each of them.
    return DefScreenSaverProc(window, message, wParam, lParam);
}

BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM)
{
    return TRUE;
}

BOOL WINAPI RegisterDialogClasses(HANDLE)
{
    return TRUE;
}
