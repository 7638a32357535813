// The platform context on the desktop: which GL context a device draws with
// and how its back buffer reaches the screen. Swap this file and its kinds
// to move the layer to another window system (the browser has its own).
//
// One kind per window target (desktop_context.h): a GL context on the host's
// SDL window (GLX on X11, where EGL presents far slower under Xvfb; EGL on
// Wayland), EGL on the host's own Wayland surfaces, or an EGL surfaceless
// context on Mesa without a display. The back buffer is a framebuffer object
// of the set-up size, unless the device draws it straight into the window
// (same size, with a depth-stencil buffer).

#include <bit>
#include <variant>

#include "platform/gfx/desktop_context.h"
#include "platform/gfx/gl.h"

namespace gfx {

struct PlatformContext {
    std::variant<SdlContext*, SurfaceContext*, PictureContext*> kind;
};

void FindCapabilities(Capabilities* capabilities)
{
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    capabilities->es = false;
    capabilities->clipControl = VersionAllowed({4, 5}) &&
                                (major * 10 + minor >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
}

EGLContext CreateCoreContext(EGLDisplay display, EGLConfig config, EGLContext share)
{
    for (const GlVersion version : WantedVersions) {
        if (!VersionAllowed(version)) {
            continue;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     version.major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     version.minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        EGLContext made = eglCreateContext(display, config, share, attributes);
        if (made != EGL_NO_CONTEXT) {
            return made;
        }
    }
    return EGL_NO_CONTEXT;
}

bool WindowKeepsBgra()
{
    // Mesa gives windows the X visuals and Wayland buffer formats with red
    // in the third byte (XRGB8888, ARGB8888 on a little-endian machine).
    // GL cannot say so of a window without alpha (it names RGBA as the read
    // format of both orders); a window kept the other way round would only
    // make the copy convert again, as an RGBA back buffer does.
    return std::endian::native == std::endian::little;
}

PlatformContext* CreatePlatformContext(HWND window, Capabilities* capabilities)
{
    return std::visit(
        [&](auto& target) -> PlatformContext* {
            auto* made = CreateContext(window, target, capabilities);
            return made != nullptr ? new PlatformContext{made} : nullptr;
        },
        window->target);
}

void DestroyPlatformContext(PlatformContext* context)
{
    if (context == nullptr) {
        return;
    }
    std::visit([](auto* kind) { DestroyContext(kind); }, context->kind);
    delete context;
}

bool MakePlatformContextCurrent(PlatformContext* context)
{
    return std::visit([](auto* kind) { return MakeCurrent(kind); }, context->kind);
}

bool PlatformWindowIs(PlatformContext* context, int width, int height)
{
    return std::visit([&](auto* kind) { return WindowIs(kind, width, height); }, context->kind);
}

void BlitOntoWindow(int pictureHeight, bool topDown, int left, int top, int right, int bottom, int width, int height)
{
    const GLenum filter = right - left == width && bottom - top == height ? GL_NEAREST : GL_LINEAR;
    if (topDown) {
        glBlitFramebuffer(left, top, right, bottom, 0, height, width, 0, GL_COLOR_BUFFER_BIT, filter);
    } else {
        glBlitFramebuffer(left, pictureHeight - bottom, right, pictureHeight - top, 0, 0, width, height,
                          GL_COLOR_BUFFER_BIT, filter);
    }
}

void PresentPlatformContext(PlatformContext* context, HWND window, std::uint32_t source, std::uint32_t* backBuffer,
                            int width, int height, UINT syncInterval, bool drawnInWindow, bool topDown)
{
    const FrameToShow frame{source, width, height, syncInterval, drawnInWindow, topDown, backBuffer};
    std::visit([&](auto* kind) { Present(kind, window, frame); }, context->kind);
}

}  // namespace gfx
