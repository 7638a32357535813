#include "render/graphics_setup.h"

#include "render/layouts.h"

GraphicsObjects graphics;
GraphicsSetupStatus graphicsSetupStatus;

namespace {

// The interface version the set-up was written against.
constexpr UINT SdkVersion = 7;

// Remembers the failing step for the frames to report, and passes its code on.
HRESULT SetupFailed(int step, const char* action, HRESULT code)
{
    graphicsSetupStatus.code = code;
    graphicsSetupStatus.step = step;
    graphicsSetupStatus.action = action;
    return code;
}

}  // namespace

HRESULT InitGraphics(HWND window)
{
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
    gfx::SwapChainDesc swapChainDesc{};
    swapChainDesc.width = width;
    swapChainDesc.height = height;
    swapChainDesc.refreshRate = {60, 1};
    swapChainDesc.format = gfx::Format::R8G8B8A8_UNorm;
    swapChainDesc.sampleDesc = {1, 0};
    swapChainDesc.bufferUsage = gfx::UsageRenderTargetOutput;
    swapChainDesc.bufferCount = 1;
    swapChainDesc.outputWindow = window;
    swapChainDesc.windowed = TRUE;
    swapChainDesc.swapEffect = gfx::SwapEffect::Discard;
    swapChainDesc.flags = 0;
    HRESULT result = gfx::CreateDeviceAndSwapChain(nullptr, gfx::DriverType::Hardware, nullptr, 0, nullptr, 0,
                                                   SdkVersion, &swapChainDesc, graphics.swapChain.Put(),
                                                   graphics.device.Put(), nullptr, graphics.context.Put());
    if (FAILED(result)) {
        return SetupFailed(3, "create device and swap chain", result);
    }

    // 4. The back buffer, held only for the rest of set-up.
    gfx::Holder<gfx::Texture2D> backBuffer;
    result = graphics.swapChain->GetBuffer(0, backBuffer.Put());
    if (FAILED(result)) {
        return SetupFailed(4, "get back buffer", result);
    }

    // 5.
    graphics.renderTargetView.Reset();
    result = graphics.device->CreateRenderTargetView(backBuffer.Get(), nullptr, graphics.renderTargetView.Put());
    if (FAILED(result)) {
        return SetupFailed(5, "create render target view", result);
    }

    // 6. Depth buffer of the window's size.
    graphics.depthTexture.Reset();
    gfx::Texture2DDesc depthDesc{};
    depthDesc.width = width;
    depthDesc.height = height;
    depthDesc.mipLevels = 1;
    depthDesc.arraySize = 1;
    depthDesc.format = gfx::Format::D24_UNorm_S8_UInt;
    depthDesc.sampleDesc = {1, 0};
    depthDesc.usage = gfx::Usage::Default;
    depthDesc.bindFlags = gfx::BindDepthStencil;
    depthDesc.cpuAccessFlags = 0;
    depthDesc.miscFlags = 0;
    result = graphics.device->CreateTexture2D(&depthDesc, nullptr, graphics.depthTexture.Put());
    if (FAILED(result)) {
        return SetupFailed(6, "create depth texture", result);
    }

    // 7. Its view. Set-up goes on whatever this returns; a failure is only
    // remembered, for the frames, which cannot draw without it.
    graphics.depthStencilView.Reset();
    gfx::DepthStencilViewDesc depthViewDesc{};
    depthViewDesc.format = gfx::Format::D24_UNorm_S8_UInt;
    depthViewDesc.viewDimension = gfx::DepthStencilViewDimension::Texture2D;
    depthViewDesc.flags = 0;
    depthViewDesc.mipSlice = 0;
    result = graphics.device->CreateDepthStencilView(graphics.depthTexture.Get(), &depthViewDesc,
                                                     graphics.depthStencilView.Put());
    if (FAILED(result)) {
        SetupFailed(7, "create depth-stencil view", result);
    }

    // 8. One viewport over the whole window.
    gfx::Viewport viewport{};
    viewport.topLeftX = 0.0f;
    viewport.topLeftY = 0.0f;
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    graphics.context->RSSetViewports(1, &viewport);

    // 9. The vertex shader from the program's resources. A missing resource
    // reaches the create call without bytes, which fails.
    const HMODULE module = GetModuleHandle(nullptr);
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
    const gfx::InputElementDesc instanceElement{
        "TEXCOORD", 0, gfx::Format::R32G32B32A32_Float, 0, 0, gfx::InputClassification::PerInstanceData, 1};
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
    gfx::BufferDesc instanceDesc{};
    instanceDesc.byteWidth = InstanceBufferSize;
    instanceDesc.usage = gfx::Usage::Default;
    instanceDesc.bindFlags = gfx::BindVertexBuffer;
    result = graphics.device->CreateBuffer(&instanceDesc, nullptr, graphics.instanceBuffer.Put());
    if (FAILED(result)) {
        return SetupFailed(12, "create instance buffer", result);
    }
    const UINT stride = InstanceStride;
    const UINT offset = 0;
    graphics.context->IASetVertexBuffers(0, 1, graphics.instanceBuffer.GetAddressOf(), &stride, &offset);

    // 13. The constant buffer.
    graphics.constantBuffer.Reset();
    gfx::BufferDesc constantDesc{};
    constantDesc.byteWidth = sizeof(ConstantBuffer);
    constantDesc.usage = gfx::Usage::Default;
    constantDesc.bindFlags = gfx::BindConstantBuffer;
    result = graphics.device->CreateBuffer(&constantDesc, nullptr, graphics.constantBuffer.Put());
    if (FAILED(result)) {
        return SetupFailed(13, "create constant buffer", result);
    }

    // 14. Shaders and constants stay bound for every frame.
    graphics.context->VSSetShader(graphics.vertexShader.Get(), nullptr, 0);
    graphics.context->VSSetConstantBuffers(0, 1, graphics.constantBuffer.GetAddressOf());
    graphics.context->PSSetShader(graphics.pixelShader.Get(), nullptr, 0);
    return S_OK;
}
