// The swap chain on a real window (SDL's GL context under Xvfb): what Present
// puts on the screen, before and after the window is resized.

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(WindowedPresent, ShowsTheBackBufferStretchedToTheWindowsCurrentSize)
{
    XvfbServer server;
    ASSERT_TRUE(server.Running()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("dominoes test", 0, 0, 64, 40, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        LayerFixture layer{64, 40, 0, window};
        ASSERT_TRUE(layer.device);

        // Red, with the left half green.
        const Rgba green{0, 255, 0, 255};
        layer.Clear();
        const float red[4] = {1, 0, 0, 1};
        layer.context->ClearRenderTargetView(layer.renderTarget.Get(), red);
        layer.DrawTriangle({{{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {0, 1, 0.5f, 1}}}, green);
        layer.DrawTriangle({{{-1, -1, 0.5f, 1}, {0, 1, 0.5f, 1}, {0, -1, 0.5f, 1}}}, green);
        layer.Present();  // sync interval 1: Xvfb refuses it, which changes nothing
        EXPECT_EQ(ScreenPixel(window, 16, 20), 0x00FF00u);
        EXPECT_EQ(ScreenPixel(window, 48, 20), 0xFF0000u);

        // Twice the size, set-up untouched: the same picture, stretched.
        SDL_SetWindowSize(window, 128, 80);
        SDL_PumpEvents();
        layer.Present();
        EXPECT_EQ(ScreenPixel(window, 30, 70), 0x00FF00u);
        EXPECT_EQ(ScreenPixel(window, 100, 70), 0xFF0000u);
        EXPECT_EQ(ScreenPixel(window, 124, 4), 0xFF0000u);
    }
    SDL_DestroyWindow(window);
    // No SDL_Quit: it unloads the X and GL libraries it opened, and what they
    // keep until exit would then show as leaks with no names to suppress.
}

}  // namespace
