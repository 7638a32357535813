#pragma once

// The desktop's platform context, one kind per window target: on an SDL
// window (context_sdl.cpp), on the host's own Wayland surfaces
// (context_surfaces.cpp), into pictures without a display
// (context_pictures.cpp). context_desktop.cpp picks the kind by the target
// and holds what they share. Each kind has the same five calls.

#include <epoxy/egl.h>

#include <cstdint>

#include "platform/gfx/internal.h"
#include "platform/window/host_window.h"

namespace gfx {

// A frame for Present: the picture in framebuffer `source`, width x height,
// kept bottom row first, or top row first with `topDown`
// (Texture2D::inWindowOrder). `drawnInWindow`: it was drawn in the window's
// own framebuffer, so it is only swapped.
struct FrameToShow {
    std::uint32_t source = 0;
    int width = 0;
    int height = 0;
    UINT syncInterval = 0;
    bool drawnInWindow = false;
    bool topDown = false;
    // The back buffer's renderbuffer (RGBA8), when a Present without a
    // display may exchange it for another of its size and format (its
    // contents are gone after a Present): the frame is then read from the
    // old one. Null otherwise.
    std::uint32_t* backBuffer = nullptr;
};

struct SdlContext;
struct SurfaceContext;
struct PictureContext;

// Makes the kind's context for `window`, whose target is `target`, and makes
// it current; null on failure (the reason on standard error).
SdlContext* CreateContext(HostWindow* window, const SdlTarget& target, Capabilities* capabilities);
SurfaceContext* CreateContext(HostWindow* window, SurfaceTarget& target, Capabilities* capabilities);
PictureContext* CreateContext(HostWindow* window, PictureTarget& target, Capabilities* capabilities);

// See DestroyPlatformContext.
void DestroyContext(SdlContext* context);
void DestroyContext(SurfaceContext* context);
void DestroyContext(PictureContext* context);

// See MakePlatformContextCurrent.
bool MakeCurrent(SdlContext* context);
bool MakeCurrent(SurfaceContext* context);
bool MakeCurrent(PictureContext* context);

// See PlatformWindowIs.
bool WindowIs(SdlContext* context, int width, int height);
bool WindowIs(SurfaceContext* context, int width, int height);
bool WindowIs(PictureContext* context, int width, int height);

// See PresentPlatformContext.
void Present(SdlContext* context, HostWindow* window, const FrameToShow& frame);
void Present(SurfaceContext* context, HostWindow* window, const FrameToShow& frame);
void Present(PictureContext* context, HostWindow* window, const FrameToShow& frame);

// What the kinds share: the OpenGL versions the layer asks for, in turn
// (4.5 core has clip control; 3.3 core is the least the layer needs).
struct GlVersion {
    int major;
    int minor;
};
inline constexpr GlVersion WantedVersions[] = {{4, 5}, {3, 3}};

// Whether the layer asks for `version` (when the driver offers it): every
// version. In a file of its own (gl_versions.cpp), a point the tests' link
// wraps to stand for an older driver (tests/gfx/gfx_faults.h).
bool VersionAllowed(GlVersion version);

// An OpenGL core context of the wanted versions on `display` (sharing
// `share`'s objects), or EGL_NO_CONTEXT.
EGLContext CreateCoreContext(EGLDisplay display, EGLConfig config, EGLContext share = EGL_NO_CONTEXT);

// What the current context can do (es, clipControl).
void FindCapabilities(Capabilities* capabilities);

}  // namespace gfx
