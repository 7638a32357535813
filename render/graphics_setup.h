#pragma once

// Graphics set-up: everything the frames need, built once for the saver
// window and held for the life of the process.

#include <windows.h>
#include <d3d11.h>

#include "render/holder.h"

// The eleven graphics objects. Declared, and so built, in this order; at
// process exit destroyed in reverse (depth-stencil view first, device last).
struct GraphicsObjects {
    Holder<ID3D11Device> device;
    Holder<ID3D11DeviceContext> context;
    Holder<IDXGISwapChain> swapChain;
    Holder<ID3D11RenderTargetView> renderTargetView;
    Holder<ID3D11VertexShader> vertexShader;
    Holder<ID3D11PixelShader> pixelShader;
    Holder<ID3D11InputLayout> inputLayout;
    Holder<ID3D11Buffer> instanceBuffer;
    Holder<ID3D11Buffer> constantBuffer;
    Holder<ID3D11Texture2D> depthTexture;
    Holder<ID3D11DepthStencilView> depthStencilView;
};

extern GraphicsObjects graphics;

// How the last set-up went, for the frames to report a failure once.
struct GraphicsSetupStatus {
    bool ran = false;            // InitGraphics has run at least once
    HRESULT code = S_OK;         // code of the call that failed, S_OK if none
    int step = 0;                // set-up step of that call
    const char* action = "";     // what that step does, e.g. "create vertex shader"
    bool reported = false;       // a frame has reported it already
};

extern GraphicsSetupStatus graphicsSetupStatus;

// Builds the graphics objects for `window`'s client size. Returns S_OK, or
// the code of the first create call that failed; objects made before it stay,
// later holders stay empty.
HRESULT InitGraphics(HWND window);
