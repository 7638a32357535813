// The platform context on a window the host makes of Wayland surfaces of its
// own (SurfaceTarget: full screen over every output, or a layer of the
// desktop): an EGL display on the host's connection, one context, and one EGL
// window surface per part, made when the part first shows up and let go once
// it is gone. Over one output the frame is drawn straight into that output's
// surface, as on an SDL window; over several, each part's rectangle is copied
// onto its surface.

#include <cstdio>
#include <vector>

#include "platform/gfx/desktop_context.h"
#include "platform/gfx/gl.h"

namespace gfx {

struct SurfaceContext {
    HostWindow* window = nullptr;     // its client size as the host keeps it
    SurfaceTarget* target = nullptr;  // the window's target
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool depthStencil = false;  // the surfaces have a 24-bit depth and 8-bit stencil buffer
    EGLContext context = EGL_NO_CONTEXT;
    bool surfaceless = false;   // the context may be current without a surface
    std::uint64_t followed = 0; // the host's count of changes to the parts, as last followed

    // The EGL surface of each part shown so far, by the part's id.
    struct Shown {
        std::uint64_t part = 0;
        EGLSurface surface = EGL_NO_SURFACE;
    };
    std::vector<Shown> shown;
};

namespace {

bool PartExists(const SurfaceTarget& surfaces, std::uint64_t id)
{
    for (const HostSurfacePart& part : surfaces.parts) {
        if (part.id == id) {
            return true;
        }
    }
    return false;
}

SurfaceContext::Shown* FindShown(SurfaceContext* surfaces, std::uint64_t id)
{
    for (SurfaceContext::Shown& shown : surfaces->shown) {
        if (shown.part == id) {
            return &shown;
        }
    }
    return nullptr;
}

// Current on the first part's surface (where a back buffer of its size is
// drawn straight in), without one where there is none and EGL allows it.
bool MakeCurrentAnywhere(SurfaceContext* surfaces)
{
    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaces->shown.empty()) {
        surface = surfaces->shown.front().surface;
    } else if (!surfaces->surfaceless) {
        return false;
    }
    return eglMakeCurrent(surfaces->display, surface, surface, surfaces->context) == EGL_TRUE;
}

// Lets go of the surfaces of parts that are gone and makes one for each new
// part. Runs only when the parts change, never per frame otherwise.
void FollowParts(SurfaceContext* surfaces)
{
    const SurfaceTarget& host = *surfaces->target;
    surfaces->followed = host.changes;
    for (std::size_t i = 0; i < surfaces->shown.size();) {
        if (PartExists(host, surfaces->shown[i].part)) {
            ++i;
            continue;
        }
        if (eglGetCurrentSurface(EGL_DRAW) == surfaces->shown[i].surface) {
            eglMakeCurrent(surfaces->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroySurface(surfaces->display, surfaces->shown[i].surface);
        surfaces->shown.erase(surfaces->shown.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const HostSurfacePart& part : host.parts) {
        if (part.nativeWindow == nullptr || FindShown(surfaces, part.id) != nullptr) {
            continue;
        }
        EGLSurface surface =
            eglCreatePlatformWindowSurfaceEXT(surfaces->display, surfaces->config, part.nativeWindow, nullptr);
        if (surface == EGL_NO_SURFACE) {
            Complain("no EGL surface for an output (0x%x)", static_cast<unsigned>(eglGetError()));
            continue;
        }
        // The host paces the frames: a swap never waits for the compositor
        // (EGL would wait without end for an output that shows nothing).
        if (eglMakeCurrent(surfaces->display, surface, surface, surfaces->context) == EGL_TRUE) {
            eglSwapInterval(surfaces->display, 0);
        }
        surfaces->shown.push_back({part.id, surface});
    }
    MakeCurrentAnywhere(surfaces);   // where the next frame may be drawn straight in
}

EGLint Attribute(EGLDisplay display, EGLConfig config, EGLint attribute)
{
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// Opaque (no alpha, so the compositor blends nothing under the picture), 8
// bits a channel, and best with the back buffer's depth and stencil, so that
// a back buffer the size of the one surface is drawn in it directly.
bool ChooseConfig(SurfaceContext* surfaces)
{
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,    8,              EGL_ALPHA_SIZE,      0,
                                 EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (eglChooseConfig(surfaces->display, attributes, configs, 64, &count) != EGL_TRUE || count == 0) {
        return false;
    }
    int best = -1;
    surfaces->config = configs[0];
    for (EGLint i = 0; i < count; ++i) {
        EGLDisplay display = surfaces->display;
        if (Attribute(display, configs[i], EGL_RED_SIZE) != 8 || Attribute(display, configs[i], EGL_ALPHA_SIZE) != 0) {
            continue;
        }
        const bool depthStencil = Attribute(display, configs[i], EGL_DEPTH_SIZE) == 24 &&
                                  Attribute(display, configs[i], EGL_STENCIL_SIZE) == 8;
        const int score = depthStencil ? 1 : 0;
        if (score > best) {
            best = score;
            surfaces->config = configs[i];
            surfaces->depthStencil = depthStencil;
        }
    }
    return true;
}

bool Start(SurfaceContext* surfaces)
{
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_wayland") &&
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_wayland")) {
        Complain("this EGL cannot draw on Wayland surfaces");
        return false;
    }
    surfaces->display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_EXT, surfaces->target->nativeDisplay, nullptr);
    if (surfaces->display == EGL_NO_DISPLAY || eglInitialize(surfaces->display, nullptr, nullptr) != EGL_TRUE) {
        Complain("no EGL display on the Wayland connection (0x%x)",
                     static_cast<unsigned>(eglGetError()));
        surfaces->display = EGL_NO_DISPLAY;
        return false;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE || !ChooseConfig(surfaces)) {
        Complain("no OpenGL configuration for Wayland surfaces");
        return false;
    }
    surfaces->context = CreateCoreContext(surfaces->display, surfaces->config);
    if (surfaces->context == EGL_NO_CONTEXT) {
        Complain("no OpenGL 3.3 core context for Wayland surfaces (0x%x)",
                     static_cast<unsigned>(eglGetError()));
        return false;
    }
    surfaces->surfaceless = epoxy_has_egl_extension(surfaces->display, "EGL_KHR_surfaceless_context");
    surfaces->shown.reserve(8);
    FollowParts(surfaces);
    if (!MakeCurrentAnywhere(surfaces)) {
        Complain("the context for Wayland surfaces cannot be made current (0x%x)",
                     static_cast<unsigned>(eglGetError()));
        return false;
    }
    return true;
}

// The part's rectangle of the client area, in the back buffer, stretched
// onto the part's surface.
void BlitPart(const HostSurfacePart& part, int width, int height, int clientWidth, int clientHeight, bool topDown)
{
    const auto across = [&](int x) { return static_cast<int>(static_cast<long long>(x) * width / clientWidth); };
    const auto down = [&](int y) { return static_cast<int>(static_cast<long long>(y) * height / clientHeight); };
    BlitOntoWindow(height, topDown, across(part.x), down(part.y), across(part.x + part.width),
                   down(part.y + part.height), part.pixelWidth, part.pixelHeight);
}

}  // namespace

SurfaceContext* CreateContext(HostWindow* window, SurfaceTarget& target, Capabilities* capabilities)
{
    auto* surfaces = new SurfaceContext;
    surfaces->window = window;
    surfaces->target = &target;
    if (!Start(surfaces)) {
        DestroyContext(surfaces);
        return nullptr;
    }
    FindCapabilities(capabilities);
    capabilities->windowDepthStencil = surfaces->depthStencil;
    capabilities->windowBgra = WindowKeepsBgra();
    return surfaces;
}

void DestroyContext(SurfaceContext* surfaces)
{
    if (surfaces->display != EGL_NO_DISPLAY && !ProcessEnding()) {
        eglMakeCurrent(surfaces->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        for (const SurfaceContext::Shown& shown : surfaces->shown) {
            eglDestroySurface(surfaces->display, shown.surface);
        }
        if (surfaces->context != EGL_NO_CONTEXT) {
            eglDestroyContext(surfaces->display, surfaces->context);
        }
        // The display stays initialised, as the headless one does: it is the
        // host's connection's for the life of the process, and terminating
        // it would unload the driver before the process ends.
    }
    delete surfaces;
}

bool MakeCurrent(SurfaceContext* surfaces)
{
    return eglGetCurrentContext() == surfaces->context || MakeCurrentAnywhere(surfaces);
}

bool WindowIs(SurfaceContext* surfaces, int width, int height)
{
    const std::vector<HostSurfacePart>& parts = surfaces->target->parts;
    return parts.size() == 1 && surfaces->shown.size() == 1 && surfaces->shown.front().part == parts.front().id &&
           parts.front().pixelWidth == width && parts.front().pixelHeight == height;
}

void Present(SurfaceContext* surfaces, HostWindow* /*window: the one it was made for*/, const FrameToShow& frame)
{
    const GLuint source = frame.source;
    const int width = frame.width;
    const int height = frame.height;
    const bool topDown = frame.topDown;
    SurfaceTarget& host = *surfaces->target;
    const int clientWidth = surfaces->window->width;
    const int clientHeight = surfaces->window->height;
    // The surface a frame drawn in the window is in: its part may have gone
    // since (its output unplugged, its surface closed), and the frame with it.
    const EGLSurface drawnIn = eglGetCurrentSurface(EGL_DRAW);
    if (host.changes != surfaces->followed) {
        FollowParts(surfaces);
    }
    if (eglGetCurrentContext() != surfaces->context) {
        return;   // no surface left to be current on, nor a surfaceless context
    }
    const bool paced = frame.syncInterval > 0 && host.waitForFrame != nullptr;
    if (paced) {
        // The frame's commands go to the driver first: a software rasteriser
        // draws them while this thread waits for the compositor.
        glFlush();
        host.waitForFrame(host.host);
    }
    if (frame.drawnInWindow) {
        for (std::size_t i = 0; i < host.parts.size(); ++i) {
            const SurfaceContext::Shown* shown = FindShown(surfaces, host.parts[i].id);
            if (shown == nullptr || shown->surface != drawnIn || drawnIn == EGL_NO_SURFACE) {
                continue;
            }
            if ((!paced || host.parts[i].frameWanted) &&
                eglMakeCurrent(surfaces->display, drawnIn, drawnIn, surfaces->context) == EGL_TRUE) {
                if (host.beforeSwap != nullptr) {
                    host.beforeSwap(host.host, i);
                }
                eglSwapBuffers(surfaces->display, drawnIn);
            }
            break;
        }
        return;
    }
    if (clientWidth <= 0 || clientHeight <= 0) {
        return;
    }
    GLint drawn = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (std::size_t i = 0; i < host.parts.size(); ++i) {
        const HostSurfacePart& part = host.parts[i];
        const SurfaceContext::Shown* shown = FindShown(surfaces, part.id);
        if (shown == nullptr || (paced && !part.frameWanted) || part.pixelWidth <= 0 || part.pixelHeight <= 0) {
            continue;
        }
        if (eglMakeCurrent(surfaces->display, shown->surface, shown->surface, surfaces->context) != EGL_TRUE) {
            continue;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        BlitPart(part, width, height, clientWidth, clientHeight, topDown);
        if (host.beforeSwap != nullptr) {
            host.beforeSwap(host.host, i);
        }
        eglSwapBuffers(surfaces->display, shown->surface);
    }
    if (!surfaces->shown.empty()) {
        MakeCurrentAnywhere(surfaces);   // where the next frame may be drawn straight in
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

}  // namespace gfx
