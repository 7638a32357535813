// The swap chain on a real window (SDL's GL context under Xvfb): what Present
// puts on the screen, before and after the window is resized, whether frames
// are drawn in the window or copied onto it.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gfx/inspect.h"
#include "tests/gfx/layer_fixture.h"
#include "tests/gfx/xvfb_server.h"

// Last: Xlib's macros (None, Bool, ...) would clash with the test framework's names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The colour on screen at (x, y) of the window, 0xRRGGBB.
unsigned long ScreenPixel(SDL_Window* window, int x, int y)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        ADD_FAILURE() << "not an X11 window";
        return 0;
    }
    XSync(info.info.x11.display, False);
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "cannot read the window";
        return 0;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Yellow over the top left quarter, near; green over the left half behind
// it; blue over everything, farthest. Depth leaves blue only on the right.
void DrawPicture(LayerFixture& layer)
{
    layer.Clear();
    const float red[4] = {1, 0, 0, 1};
    layer.context->ClearRenderTargetView(layer.renderTarget.Get(), red);
    const Rgba yellow{255, 255, 0, 255};
    layer.DrawTriangle({{{-1, 0, 0.3f, 1}, {-1, 1, 0.3f, 1}, {0, 1, 0.3f, 1}}}, yellow);
    layer.DrawTriangle({{{-1, 0, 0.3f, 1}, {0, 1, 0.3f, 1}, {0, 0, 0.3f, 1}}}, yellow);
    const Rgba green{0, 255, 0, 255};
    layer.DrawTriangle({{{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {0, 1, 0.5f, 1}}}, green);
    layer.DrawTriangle({{{-1, -1, 0.5f, 1}, {0, 1, 0.5f, 1}, {0, -1, 0.5f, 1}}}, green);
    const Rgba blue{0, 0, 255, 255};
    layer.DrawTriangle({{{-1, -1, 0.7f, 1}, {-1, 3, 0.7f, 1}, {3, -1, 0.7f, 1}}}, blue);
    layer.Present();  // sync interval 1: Xvfb refuses it, which changes nothing
}

// The picture as it should show in a window `scale` times the back buffer's 64x40.
void ExpectPicture(SDL_Window* window, int scale, const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_EQ(ScreenPixel(window, 16 * scale, 5 * scale), 0xFFFF00u);
    EXPECT_EQ(ScreenPixel(window, 16 * scale, 30 * scale), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(window, 48 * scale, 5 * scale), 0x0000FFu);
    EXPECT_EQ(ScreenPixel(window, 62 * scale, 38 * scale), 0x0000FFu);
}

struct WindowKind {
    const char* name;
    int depthBits;
    int stencilBits;
    bool drawnInWindow;  // while the window is the back buffer's size
};

TEST(WindowedPresent, ShowsTheBackBufferUprightDepthTestedAndStretchedToTheWindowsSize)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const WindowKind kinds[] = {
        {"a window without a depth-stencil buffer: frames are copied onto it", 16, 0, false},
        {"a window with a depth-stencil buffer: frames are drawn in it", 24, 8, true},
    };
    for (const WindowKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, kind.depthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, kind.stencilBits);
        SDL_Window* window = SDL_CreateWindow("dominoes test", 0, 0, 64, 40, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        {
            LayerFixture layer{64, 40, 0, window};
            ASSERT_TRUE(layer.device);
            EXPECT_EQ(gfx::test::BackBufferInWindow(layer.device.Get()), kind.drawnInWindow);
            DrawPicture(layer);
            ExpectPicture(window, 1, "at the set-up size");
            // Drawn in the window, the back buffer and its depth buffer need
            // no memory of their own until a resize moves the frames off it.
            ID3D11Texture2D* backBuffer = nullptr;
            ASSERT_EQ(layer.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
            EXPECT_EQ(gfx::test::HasMemory(backBuffer), !kind.drawnInWindow);
            // Xvfb's windows keep B, G, R, A: the back buffer is kept so, and
            // the pictures above and below are copied from it.
            EXPECT_TRUE(gfx::test::BackBufferInWindowOrder(backBuffer));
            EXPECT_EQ(gfx::test::HasMemory(layer.depthTexture.Get()), !kind.drawnInWindow);

            // Twice the size, set-up untouched: from the next Present on, the
            // frames are drawn at the set-up size and stretched.
            SDL_SetWindowSize(window, 128, 80);
            SDL_PumpEvents();
            layer.window.width = 128;   // as the host keeps it
            layer.window.height = 80;
            DrawPicture(layer);
            DrawPicture(layer);
            EXPECT_FALSE(gfx::test::BackBufferInWindow(layer.device.Get()));
            ExpectPicture(window, 2, "stretched");
            EXPECT_TRUE(gfx::test::HasMemory(backBuffer));
            EXPECT_TRUE(gfx::test::HasMemory(layer.depthTexture.Get()));
            backBuffer->Release();

            // Back to the set-up size: drawn in the window again where it can be.
            SDL_SetWindowSize(window, 64, 40);
            SDL_PumpEvents();
            layer.window.width = 64;
            layer.window.height = 40;
            DrawPicture(layer);
            DrawPicture(layer);
            EXPECT_EQ(gfx::test::BackBufferInWindow(layer.device.Get()), kind.drawnInWindow);
            ExpectPicture(window, 1, "at the set-up size again");

            // A viewport over the top half only, measured from the top as the
            // platform measures it, whichever way the back buffer keeps its rows.
            layer.Clear();
            const D3D11_VIEWPORT topHalf{0, 0, 64, 20, 0, 1};
            layer.context->RSSetViewports(1, &topHalf);
            layer.DrawTriangle({{{-1, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}, {3, -1, 0.5f, 1}}}, Rgba{0, 0, 255, 255});
            layer.Present();
            EXPECT_EQ(ScreenPixel(window, 32, 5), 0x0000FFu) << "in the viewport";
            EXPECT_EQ(ScreenPixel(window, 32, 35), 0x000000u) << "below it";
        }
        SDL_DestroyWindow(window);
    }
    SDL_GL_ResetAttributes();
    // No SDL_Quit: it unloads the X and GL libraries it opened, and what they
    // keep until exit would then show as leaks with no names to suppress.
}

}  // namespace
