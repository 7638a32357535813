// The bare Direct3D 11 program the Windows saver's start-up is held against:
// a full-screen window over the virtual desktop as the saver's `/s` makes
// it, the device and windowed swap chain the saver's set-up creates (the same
// description), one clear in a colour of its own, presented; then it waits
// until it is ended. No shaders, no resources, no screen saver library.

#include <d3d11.h>
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = L"BareD3D11";
    if (!RegisterClassW(&windowClass)) {
        return 1;
    }
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"BareD3D11", L"Bare D3D11", WS_POPUP | WS_VISIBLE, left, top,
                                  width, height, nullptr, nullptr, instance, nullptr);
    if (!window) {
        return 1;
    }

    RECT client{};
    GetClientRect(window, &client);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = static_cast<UINT>(client.right - client.left);
    desc.BufferDesc.Height = static_cast<UINT>(client.bottom - client.top);
    desc.BufferDesc.RefreshRate = {60, 1};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = 0;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    HRESULT result = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr,
                                                   &context);
    if (FAILED(result)) {
        return 2;
    }
    ID3D11Texture2D* backBuffer = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&backBuffer))) ||
        FAILED(device->CreateRenderTargetView(backBuffer, nullptr, &target))) {
        return 3;
    }
    backBuffer->Release();

    // A colour whose channels differ, as the dominoes' do, so that the bench
    // sees this frame the way it sees the saver's first.
    const float colour[4] = {0.2f, 0.5f, 0.8f, 1.0f};
    context->OMSetRenderTargets(1, &target, nullptr);
    context->ClearRenderTargetView(target, colour);
    swapChain->Present(1, 0);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}
