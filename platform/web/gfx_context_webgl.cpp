// The graphics layer's platform context in the browser: the page's one WebGL2
// context on its canvas (OpenGL ES 3.0; the shaders come as GLSL ES 3.00 with
// their clip depth mapped at build time).
//
// Frames are drawn on the canvas itself while it is the back buffer's size
// (it has the depth-stencil buffer they need); otherwise Present copies the
// back buffer onto it. The browser shows the canvas when the animation frame
// returns, which is its vertical blank, so the sync interval asks for nothing
// more. There is no headless form here: the canvas always exists, shown or not.

#include <cstdio>

#include <emscripten/html5_webgl.h>

#include "platform/gfx/gl.h"
#include "platform/gfx/internal.h"
#include "platform/web/webgl_context.h"

namespace gfx {

struct PlatformContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle;
};

PlatformContext* CreatePlatformContext(HWND window, Capabilities* capabilities)
{
    if (window == nullptr || capabilities == nullptr) {
        return nullptr;
    }
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = CreateSaverWebGLContext();
    if (handle == 0) {
        Complain("the browser gives no WebGL2 context for the page's canvas");
        return nullptr;
    }
    capabilities->es = true;
    capabilities->clipControl = false;
    capabilities->windowDepthStencil = WindowHasDepthStencil();
    return new PlatformContext{handle};
}

void DestroyPlatformContext(PlatformContext* context)
{
    if (context == nullptr) {
        return;
    }
    if (emscripten_webgl_get_current_context() == context->handle) {
        emscripten_webgl_make_context_current(0);
    }
    emscripten_webgl_destroy_context(context->handle);
    delete context;
}

bool MakePlatformContextCurrent(PlatformContext* context)
{
    if (context == nullptr) {
        return false;
    }
    return emscripten_webgl_get_current_context() == context->handle ||
           emscripten_webgl_make_context_current(context->handle) == EMSCRIPTEN_RESULT_SUCCESS;
}

bool PlatformWindowIs(PlatformContext* context, int width, int height)
{
    int canvasWidth = 0;
    int canvasHeight = 0;
    emscripten_webgl_get_drawing_buffer_size(context->handle, &canvasWidth, &canvasHeight);
    return canvasWidth == width && canvasHeight == height;
}

void PresentPlatformContext(PlatformContext* context, HWND /*window*/, std::uint32_t source,
                            std::uint32_t* /*backBuffer*/, int width, int height,
                            UINT /*syncInterval*/, bool drawnInWindow, bool /*topDown: never on the web*/)
{
    if (drawnInWindow || !MakePlatformContextCurrent(context)) {
        return;  // drawn on the canvas itself: the browser shows it as it is
    }
    // The canvas keeps the size it had at set-up; should it differ from the
    // back buffer, the picture is stretched onto it as on a resized window.
    int canvasWidth = 0;
    int canvasHeight = 0;
    emscripten_webgl_get_drawing_buffer_size(context->handle, &canvasWidth, &canvasHeight);

    GLint readFramebuffer = 0;
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool sameSize = canvasWidth == width && canvasHeight == height;
    glBlitFramebuffer(0, 0, width, height, 0, 0, canvasWidth, canvasHeight, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
}

}  // namespace gfx
