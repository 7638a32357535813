/*
 * Builds the Direct3D 11 objects in numbered steps and leaves bound on the immediate context the
 * state that stays the same between frames; render targets and topology are left to RenderFrame.
 * Later steps rest on earlier ones: the device makes the views, shaders and buffers, the back
 * buffer gives the render target view, and the vertex shader's bytes also serve the input layout.
 * A failing step records itself in graphicsSetupStatus and ends the set-up, except step 7, which
 * records and goes on.
 */
#include "render/graphics_setup.h"

#include "render/layouts.h"

GraphicsObjects graphics;
GraphicsSetupStatus graphicsSetupStatus;

namespace {

// Remembers the failing step for the frames to report, and passes its code on.
HRESULT SetupFailed(int step, const char* action, HRESULT code)
{
    // Only the pointer to the action text is kept, so it must outlive the call; the callers here
    // pass string literals.
    graphicsSetupStatus.code = code;
    graphicsSetupStatus.step = step;
    graphicsSetupStatus.action = action;
    return code;
}

}  // namespace

HRESULT InitGraphics(HWND window)
{
    // A fresh status also clears the reported flag, so a failure of this run is printed even if an
    // earlier one was. Setting ran before any step lets the frames tell a failed set-up from none.
    graphicsSetupStatus = GraphicsSetupStatus{};
    graphicsSetupStatus.ran = true;

    // 1. The window's client size.
    RECT client{};
    GetClientRect(window, &client);
    const UINT width = static_cast<UINT>(client.right - client.left);
    const UINT height = static_cast<UINT>(client.bottom - client.top);

    // 2.
    graphics.context.Reset();
    graphics.device.Reset();
    graphics.swapChain.Reset();

    // 3. Device, immediate context and a windowed swap chain on the saver window.
    DXGI_SWAP_CHAIN_DESC swapChainDesc{};
    swapChainDesc.BufferDesc.Width = width;
    swapChainDesc.BufferDesc.Height = height;
    swapChainDesc.BufferDesc.RefreshRate.Numerator = 60;
    swapChainDesc.BufferDesc.RefreshRate.Denominator = 1;
    swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // One sample, so no multisampling; the depth texture must use the same count and quality to be
    // bound along with this buffer.
    swapChainDesc.SampleDesc.Count = 1;
    swapChainDesc.SampleDesc.Quality = 0;
    swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapChainDesc.BufferCount = 1;
    swapChainDesc.OutputWindow = window;
    swapChainDesc.Windowed = TRUE;
    // With this effect the back buffer's contents are undefined after a present, so each frame has
    // to clear and redraw all of it.
    swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    swapChainDesc.Flags = 0;
    // Null for the adapter and the feature levels means the default adapter and the runtime's own
    // list of levels. Only a hardware driver is asked for; no second try with a software one
    // follows.
    HRESULT result = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &swapChainDesc, graphics.swapChain.Put(),
                                                   graphics.device.Put(), nullptr, graphics.context.Put());
    if (FAILED(result)) {
        return SetupFailed(3, "create device and swap chain", result);
    }

    // 4. The back buffer, held only for the rest of set-up.
    Holder<ID3D11Texture2D> backBuffer;
    // GetBuffer adds a reference, which the local holder releases on every way out. The view made
    // from the texture keeps its own.
    result = graphics.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(backBuffer.Put()));
    if (FAILED(result)) {
        return SetupFailed(4, "get back buffer", result);
    }

    // 5.
    graphics.renderTargetView.Reset();
    // Without a description the view takes the texture's own format and its first mip level.
    result = graphics.device->CreateRenderTargetView(backBuffer.Get(), nullptr, graphics.renderTargetView.Put());
    if (FAILED(result)) {
        return SetupFailed(5, "create render target view", result);
    }

    // 6. Depth buffer of the window's size.
    graphics.depthTexture.Reset();
    // Width and height must equal the back buffer's, as the two are bound together for drawing.
    D3D11_TEXTURE2D_DESC depthDesc{};
    depthDesc.Width = width;
    depthDesc.Height = height;
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthDesc.SampleDesc.Count = 1;
    depthDesc.SampleDesc.Quality = 0;
    depthDesc.Usage = D3D11_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    depthDesc.CPUAccessFlags = 0;
    depthDesc.MiscFlags = 0;
    result = graphics.device->CreateTexture2D(&depthDesc, nullptr, graphics.depthTexture.Put());
    if (FAILED(result)) {
        return SetupFailed(6, "create depth texture", result);
    }

    // 7. Its view. Set-up goes on whatever this returns; a failure is only
    // remembered, for the frames, which cannot draw without it.
    graphics.depthStencilView.Reset();
    D3D11_DEPTH_STENCIL_VIEW_DESC depthViewDesc{};
    depthViewDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthViewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    depthViewDesc.Flags = 0;
    depthViewDesc.Texture2D.MipSlice = 0;
    result = graphics.device->CreateDepthStencilView(graphics.depthTexture.Get(), &depthViewDesc,
                                                     graphics.depthStencilView.Put());
    // The code is dropped here: if the later steps succeed, InitGraphics returns S_OK and only the
    // status holds this failure. A later failing step overwrites it.
    if (FAILED(result)) {
        SetupFailed(7, "create depth-stencil view", result);
    }

    // 8. One viewport over the whole window.
    D3D11_VIEWPORT viewport{};
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<float>(width);
    viewport.Height = static_cast<float>(height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    graphics.context->RSSetViewports(1, &viewport);

    // 9. The vertex shader from the program's resources. A missing resource
    // reaches the create call without bytes, which fails.
    const HMODULE module = GetModuleHandle(nullptr);
    // Found by name and type in the program's own module. Resource memory stays valid while the
    // module is loaded and needs no freeing, so step 10 can use the same bytes.
    const HRSRC vertexShaderResource = FindResource(module, "VS", "SHADER");
    const HGLOBAL vertexShaderLoaded = LoadResource(module, vertexShaderResource);
    const void* vertexShaderBytes = LockResource(vertexShaderLoaded);
    const DWORD vertexShaderSize = SizeofResource(module, vertexShaderResource);
    graphics.vertexShader.Reset();
    result = graphics.device->CreateVertexShader(vertexShaderBytes, vertexShaderSize, nullptr,
                                                 graphics.vertexShader.Put());
    if (FAILED(result)) {
        return SetupFailed(9, "create vertex shader", result);
    }

    // 10. The instance stream: dominoes[i] is instance i's TEXCOORD0.
    graphics.inputLayout.Reset();
    // Four floats at offset 0 of slot 0; the final 1 moves on one element per instance. There is
    // no per-vertex element, so all vertices of a domino read the same four floats.
    const D3D11_INPUT_ELEMENT_DESC instanceElement{
        "TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1};
    // The layout is checked against the input signature in the vertex shader's bytes. A shader
    // input that this element does not supply, other than a system value, makes the call fail.
    result = graphics.device->CreateInputLayout(&instanceElement, 1, vertexShaderBytes, vertexShaderSize,
                                                graphics.inputLayout.Put());
    if (FAILED(result)) {
        return SetupFailed(10, "create input layout", result);
    }
    graphics.context->IASetInputLayout(graphics.inputLayout.Get());

    // 11. The pixel shader.
    const HRSRC pixelShaderResource = FindResource(module, "PS", "SHADER");
    const HGLOBAL pixelShaderLoaded = LoadResource(module, pixelShaderResource);
    const void* pixelShaderBytes = LockResource(pixelShaderLoaded);
    const DWORD pixelShaderSize = SizeofResource(module, pixelShaderResource);
    graphics.pixelShader.Reset();
    result = graphics.device->CreatePixelShader(pixelShaderBytes, pixelShaderSize, nullptr,
                                                graphics.pixelShader.Put());
    if (FAILED(result)) {
        return SetupFailed(11, "create pixel shader", result);
    }

    // 12. The instance buffer, bound to slot 0.
    graphics.instanceBuffer.Reset();
    // Created without initial data: each frame uploads the table with UpdateSubresource. That call
    // replaces the whole buffer, so its source must hold at least InstanceBufferSize bytes.
    D3D11_BUFFER_DESC instanceDesc{};
    instanceDesc.ByteWidth = InstanceBufferSize;
    instanceDesc.Usage = D3D11_USAGE_DEFAULT;
    instanceDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    result = graphics.device->CreateBuffer(&instanceDesc, nullptr, graphics.instanceBuffer.Put());
    if (FAILED(result)) {
        return SetupFailed(12, "create instance buffer", result);
    }
    // Named locals, because the bind call takes arrays and so needs the addresses of the stride
    // and offset.
    const UINT stride = InstanceStride;
    const UINT offset = 0;
    graphics.context->IASetVertexBuffers(0, 1, graphics.instanceBuffer.GetAddressOf(), &stride, &offset);

    // 13. The constant buffer.
    graphics.constantBuffer.Reset();
    D3D11_BUFFER_DESC constantDesc{};
    // Direct3D 11 wants a constant buffer's size to be a multiple of 16 bytes. Adding one float to
    // the struct therefore calls for 12 bytes of padding as well.
    constantDesc.ByteWidth = sizeof(ConstantBuffer);
    constantDesc.Usage = D3D11_USAGE_DEFAULT;
    constantDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    result = graphics.device->CreateBuffer(&constantDesc, nullptr, graphics.constantBuffer.Put());
    if (FAILED(result)) {
        return SetupFailed(13, "create constant buffer", result);
    }

    // 14. Shaders and constants stay bound for every frame.
    graphics.context->VSSetShader(graphics.vertexShader.Get(), nullptr, 0);
    // Slot 0 of the vertex shader only; the pixel shader is given no constants.
    graphics.context->VSSetConstantBuffers(0, 1, graphics.constantBuffer.GetAddressOf());
    graphics.context->PSSetShader(graphics.pixelShader.Get(), nullptr, 0);
    return S_OK;
}
