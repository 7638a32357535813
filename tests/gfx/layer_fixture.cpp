/*
 * Builds a device, swap chain, colour and depth targets, two small shaders and a constant buffer,
 * and binds all but the targets to the context. A test then calls Clear, which binds the targets,
 * draws triangles, presents, and reads single pixels back from the window's picture. Failures
 * during set-up are recorded without stopping it, so a test checks the device before going on.
 */
#include "tests/gfx/layer_fixture.h"

#include <cstring>

#include "tests/gfx/gfx_faults.h"
#include "platform/hosts/sdl/sdl_window_gl.h"
#include "tests/support/test_device.h"

const char TriangleVertexShader[] = R"(#version 330
layout(std140) uniform Triangle
{
    vec4 corners[3];
    vec4 colour;
} triangle;
out vec4 varying_COLOR0;
void main()
{
    gl_Position = triangle.corners[gl_VertexID];
    varying_COLOR0 = triangle.colour;
}
)";

// The input repeats the name and type of the vertex shader's output, which is how GLSL links the
// two stages.
const char TrianglePixelShader[] = R"(#version 330
in vec4 varying_COLOR0;
layout(location = 0) out vec4 SV_Target0;
void main()
{
    SV_Target0 = varying_COLOR0;
}
)";

LayerFixture::LayerFixture(int width, int height, int glVersionLimit, SDL_Window* sdl)
{
    // The reset comes first because it also zeroes the version limit, and the limit must be set
    // before the device is made.
    gfx::test::ResetHooks();
    gfx::test::LimitGlVersion(glVersionLimit);
    if (sdl != nullptr) {
        window.target = SdlTarget{sdl, &SdlWindowGl};
    }
    window.width = width;
    window.height = height;
    EXPECT_EQ(CreateTestDevice(&window, swapChain.Put(), device.Put(), context.Put()), S_OK);
    if (!device) {
        // EXPECT does not leave the constructor, and the calls below would go through a null
        // device.
        return;
    }
    Holder<ID3D11Texture2D> backBuffer;
    EXPECT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(backBuffer.Put())), S_OK);
    EXPECT_EQ(device->CreateRenderTargetView(backBuffer.Get(), nullptr, renderTarget.Put()), S_OK);
    const UINT w = static_cast<UINT>(width);
    const UINT h = static_cast<UINT>(height);
    const D3D11_TEXTURE2D_DESC depthDesc{w, h, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_DEPTH_STENCIL, 0, 0};
    EXPECT_EQ(device->CreateTexture2D(&depthDesc, nullptr, depthTexture.Put()), S_OK);
    EXPECT_EQ(device->CreateDepthStencilView(depthTexture.Get(), nullptr, depthStencil.Put()), S_OK);
    EXPECT_EQ(device->CreateVertexShader(TriangleVertexShader, std::strlen(TriangleVertexShader), nullptr,
                                         vertexShader.Put()),
              S_OK);
    EXPECT_EQ(device->CreatePixelShader(TrianglePixelShader, std::strlen(TrianglePixelShader), nullptr,
                                        pixelShader.Put()),
              S_OK);
    // 64 bytes: three vec4 corners take 48 and the colour 16, as std140 lays out the Triangle
    // block.
    const D3D11_BUFFER_DESC constantDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&constantDesc, nullptr, constants.Put()), S_OK);

    const D3D11_VIEWPORT viewport{0, 0, float(width), float(height), 0, 1};
    context->RSSetViewports(1, &viewport);
    context->VSSetShader(vertexShader.Get(), nullptr, 0);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    context->VSSetConstantBuffers(0, 1, constants.GetAddressOf());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

LayerFixture::~LayerFixture()
{
    // Keeps an armed fault or a version limit from reaching the next test.
    gfx::test::ResetHooks();
}

void LayerFixture::Clear()
{
    context->OMSetRenderTargets(1, renderTarget.GetAddressOf(), depthStencil.Get());
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(renderTarget.Get(), black);
    context->ClearDepthStencilView(depthStencil.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
}

void LayerFixture::DrawTriangle(const std::array<std::array<float, 4>, 3>& corners, Rgba colour)
{
    float block[16] = {};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Corner 2's w, for example, lands in block[11], just before the colour at 12 to 15.
            block[i * 4 + k] = corners[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)];
        }
    }
    block[12] = colour.r / 255.0f;
    block[13] = colour.g / 255.0f;
    block[14] = colour.b / 255.0f;
    block[15] = colour.a / 255.0f;
    context->UpdateSubresource(constants.Get(), 0, nullptr, block, 0, 0);
    context->DrawInstanced(3, 1, 0, 0);
}

void LayerFixture::Present()
{
    EXPECT_EQ(swapChain->Present(1, 0), S_OK);
}

Rgba LayerFixture::PixelAt(int x, int y) const
{
    // Four bytes a pixel, rows without gaps: at width 32, (8, 10) starts at byte (10 * 32 + 8) * 4
    // = 1312. Needs an earlier Present and coordinates inside the picture.
    const std::uint8_t* p = &PicturesOf(window).presentedPixels[(static_cast<std::size_t>(y) * window.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}
