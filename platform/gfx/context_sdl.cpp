// The platform context on a host's SDL window (SdlTarget): GLX on X11, EGL
// on Wayland, made and swapped through the GL calls that came with the
// window, so that the layer links no SDL.

#include <cstdio>

#include "platform/gfx/desktop_context.h"
#include "platform/gfx/gl.h"

namespace gfx {

struct SdlContext {
    HostWindow* window = nullptr;   // its size as the host keeps it
    SdlTarget target;
    void* context = nullptr;
    int swapInterval = -1;          // last one asked for
};

namespace {

// The window's GL calls must not run once the host has shut its window
// system down; the driver's memory then goes with the process.
bool Usable(const SdlContext* context)
{
    return context->target.gl->usable();
}

void SetSwapInterval(SdlContext* context, int interval)
{
    if (interval != context->swapInterval) {
        // A refusal (Xvfb has no vertical blank) leaves pacing to the host's timer.
        context->target.gl->setSwapInterval(interval);
        context->swapInterval = interval;
    }
}

void SwapWindow(SdlContext* context, UINT syncInterval)
{
    SetSwapInterval(context, syncInterval > 0 ? 1 : 0);
    context->target.gl->swap(context->target.window);
}

}  // namespace

SdlContext* CreateContext(HostWindow* window, const SdlTarget& target, Capabilities* capabilities)
{
    if (target.window == nullptr || target.gl == nullptr) {
        Complain("the window came without its GL calls");
        return nullptr;
    }
    void* made = nullptr;
    for (const GlVersion version : WantedVersions) {
        if (!VersionAllowed(version)) {
            continue;
        }
        made = target.gl->createContext(target.window, version.major, version.minor);
        if (made != nullptr) {
            break;
        }
    }
    if (made == nullptr) {
        Complain("no OpenGL 3.3 core context on the window: %s", target.gl->lastError());
        return nullptr;
    }
    auto* context = new SdlContext{window, target, made};  // made current with it
    FindCapabilities(capabilities);
    capabilities->windowDepthStencil = WindowHasDepthStencil();  // the window's visual decides
    capabilities->windowBgra = WindowKeepsBgra();
    return context;
}

void DestroyContext(SdlContext* context)
{
    // Once the process ends, the driver's context goes with it.
    if (!ProcessEnding() && Usable(context)) {
        context->target.gl->deleteContext(context->target.window, context->context);
    }
    delete context;
}

bool MakeCurrent(SdlContext* context)
{
    // Asks the window system rather than remembering: other code (tests,
    // benchmarks) may make contexts of its own current in between.
    return Usable(context) && context->target.gl->makeCurrent(context->target.window, context->context);
}

bool WindowIs(SdlContext* context, int width, int height)
{
    return context->window->width == width && context->window->height == height;
}

void Present(SdlContext* context, HostWindow* /*window: the one it was made for*/, const FrameToShow& frame)
{
    if (frame.drawnInWindow) {
        SwapWindow(context, frame.syncInterval);
        return;
    }
    GLint drawn = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);

    // The window may have been resized since set-up: the picture is stretched
    // to fill it, at the size the host knows (SDL's goes stale for a window
    // that is not its own).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    BlitOntoWindow(frame.height, frame.topDown, 0, 0, frame.width, frame.height, context->window->width,
                   context->window->height);
    SwapWindow(context, frame.syncInterval);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

}  // namespace gfx
