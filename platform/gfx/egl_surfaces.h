#pragma once

// The platform context's part for a window the host makes of Wayland
// surfaces of its own (HostSurfaces, the layer-shell host): an EGL display on
// the host's connection, one context, and one EGL window surface per part,
// made when the part first shows up and let go once it is gone. Over one
// output the frame is drawn straight into that output's surface, as on an
// SDL window; over several, each part's rectangle is copied onto its
// surface.

#include <epoxy/egl.h>

#include <cstdint>

#include "platform/gfx/internal.h"
#include "platform/winapi/host_window.h"

namespace gfx {

struct EglSurfaces;

// Shared with the headless context (context_desktop.cpp): an OpenGL core
// context of the wanted versions on `display` (sharing `share`'s objects),
// or EGL_NO_CONTEXT; and what the current context can do.
EGLContext CreateCoreContext(EGLDisplay display, EGLConfig config, EGLContext share = EGL_NO_CONTEXT);
void FindCapabilities(Capabilities* capabilities);

// Makes the context and makes it current; null on failure (the reason on
// standard error).
EglSurfaces* CreateEglSurfaces(HostWindow* window, Capabilities* capabilities);
void DestroyEglSurfaces(EglSurfaces* surfaces);
bool MakeEglSurfacesCurrent(EglSurfaces* surfaces);

// True when there is one part, its surface width x height device pixels:
// a back buffer of that size is drawn in the surface itself (when the
// surfaces have a depth-stencil buffer like the back buffer's, which
// Capabilities::windowDepthStencil says).
bool EglSurfacesAre(EglSurfaces* surfaces, int width, int height);

// Shows the picture in framebuffer `source` (width x height, bottom row
// first, or top row first with `topDown`) on the parts, each its rectangle of it, scaled from the back
// buffer's size to the window's client size as the host keeps it; or, when
// `drawnInWindow`, swaps the one part's surface it was drawn in. With a sync
// interval, paced by the host (HostSurfaces). Leaves the framebuffer
// bindings as it found them.
void PresentOnEglSurfaces(EglSurfaces* surfaces, std::uint32_t source, int width, int height, UINT syncInterval,
                          bool drawnInWindow, bool topDown);

}  // namespace gfx
