#pragma once

// A device with a colour and depth target, drawing single triangles given
// in clip space through the layer, the way the saver's set-up and frame use it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/gfx/holder.h"
#include "platform/winapi/host_window.h"

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

class LayerFixture {
public:
    // Headless, or on `sdl` when given. `glVersionLimit` 33 makes the device
    // as if clip control were missing.
    LayerFixture(int width, int height, int glVersionLimit = 0, SDL_Window* sdl = nullptr);
    ~LayerFixture();

    void Clear();
    // One triangle with these clip-space corners, in one colour.
    void DrawTriangle(const std::array<std::array<float, 4>, 3>& corners, Rgba colour);
    void Present();
    // Of the presented headless picture, (x, y) counted from the top left.
    Rgba PixelAt(int x, int y) const;

    HostWindow window;
    gfx::Holder<gfx::Device> device;
    gfx::Holder<gfx::DeviceContext> context;
    gfx::Holder<gfx::SwapChain> swapChain;
    gfx::Holder<gfx::RenderTargetView> renderTarget;
    gfx::Holder<gfx::Texture2D> depthTexture;
    gfx::Holder<gfx::DepthStencilView> depthStencil;
    gfx::Holder<gfx::VertexShader> vertexShader;
    gfx::Holder<gfx::PixelShader> pixelShader;
    gfx::Holder<gfx::Buffer> constants;
};

// Test shaders in the form the build makes them.
extern const char TriangleVertexShader[];
extern const char TrianglePixelShader[];
