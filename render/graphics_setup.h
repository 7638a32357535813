#pragma once

// Graphics set-up: everything the frames need, built once for the saver
// window and held for the life of the process.

#include "platform/gfx/gfx.h"
#include "platform/gfx/holder.h"
#include <windows.h>

// The eleven graphics objects. Declared, and so built, in this order; at
// process exit destroyed in reverse (depth-stencil view first, device last).
struct GraphicsObjects {
    gfx::Holder<gfx::Device> device;
    gfx::Holder<gfx::DeviceContext> context;
    gfx::Holder<gfx::SwapChain> swapChain;
    gfx::Holder<gfx::RenderTargetView> renderTargetView;
    gfx::Holder<gfx::VertexShader> vertexShader;
    gfx::Holder<gfx::PixelShader> pixelShader;
    gfx::Holder<gfx::InputLayout> inputLayout;
    gfx::Holder<gfx::Buffer> instanceBuffer;
    gfx::Holder<gfx::Buffer> constantBuffer;
    gfx::Holder<gfx::Texture2D> depthTexture;
    gfx::Holder<gfx::DepthStencilView> depthStencilView;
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
