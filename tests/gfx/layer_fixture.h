#pragma once

// A device with a colour and depth target, drawing single triangles given
// in clip space through the layer, the way the saver's set-up and frame use it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include <d3d11.h>

#include "platform/window/host_window.h"
#include "render/holder.h"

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
    Holder<ID3D11Device> device;
    Holder<ID3D11DeviceContext> context;
    Holder<IDXGISwapChain> swapChain;
    Holder<ID3D11RenderTargetView> renderTarget;
    Holder<ID3D11Texture2D> depthTexture;
    Holder<ID3D11DepthStencilView> depthStencil;
    Holder<ID3D11VertexShader> vertexShader;
    Holder<ID3D11PixelShader> pixelShader;
    Holder<ID3D11Buffer> constants;
};

// Test shaders in the form the build makes them.
extern const char TriangleVertexShader[];
extern const char TrianglePixelShader[];
