// The saver's frames on a layer surface over the whole first output, as
// `--root` shows them, with nothing of the saver's host or graphics layer:
// libwayland, the layer shell, wayland-egl and EGL, swap interval 1 (Mesa
// waits out the surface's frame callback), until SIGTERM.

#include "bench/bare_layer_loop.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <signal.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bench/plain_gl_frame.h"
#include "world/path.h"

// The layer shell names an argument `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// Shows the frames through Wayland's callbacks and one drawing loop that share a single BareLayer.
// The registry callbacks fill in its globals, the layer surface's callbacks its size and its
// configured and closed flags, and PlainLayerLoop reads them after each dispatch. The order is
// fixed: globals, layer surface, first configure, EGL window and context, then drawing, since each
// stage needs what the one before it yields. The signal handler shares only a flag with the loop,
// so the frame in hand is finished before the program ends.
struct BareLayer {
    wl_compositor* compositor = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    wl_output* output = nullptr;
    int width = 0;
    int height = 0;
    bool configured = false;
    bool closed = false;
};

// The type that a signal handler may write, volatile so that the loop reads it afresh on each
// pass.
volatile sig_atomic_t ended = 0;

void End(int)
{
    ended = 1;
}

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto& bare = *static_cast<BareLayer*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        // Binding above the advertised version is a protocol error, hence the minimum: an
        // advertised 6 binds 4, an advertised 3 binds 3.
        bare.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        bare.layerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && bare.output == nullptr) {
        bare.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    }
}

// Has nothing to do, but libwayland aborts on an event whose listener entry is null.
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener = {.global = Global, .global_remove = GlobalRemove};

void Configure(void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t width,
               std::uint32_t height)
{
    auto& bare = *static_cast<BareLayer*>(data);
    bare.width = static_cast<int>(width);
    bare.height = static_cast<int>(height);
    bare.configured = true;
    // The acknowledgement must precede the commit that answers this configure; the first of those
    // comes with eglSwapBuffers.
    zwlr_layer_surface_v1_ack_configure(surface, serial);
}

void Closed(void* data, zwlr_layer_surface_v1*)
{
    static_cast<BareLayer*>(data)->closed = true;
}

constexpr zwlr_layer_surface_v1_listener LayerListener = {.configure = Configure, .closed = Closed};

}  // namespace

int PlainLayerLoop()
{
    // MeasureShownFrames in host_timing.cpp ends the program with SIGTERM and counts the run only
    // if it exits with 0, which the signal's default action would prevent.
    signal(SIGTERM, End);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return 1;
    }
    BareLayer bare;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &bare);
    // Waits until the server has handled the registry request, by when Global has run for the
    // globals it announced.
    wl_display_roundtrip(display);
    if (bare.compositor == nullptr || bare.layerShell == nullptr || bare.output == nullptr) {
        return 1;
    }
    wl_surface* surface = wl_compositor_create_surface(bare.compositor);
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        bare.layerShell, surface, bare.output, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM, "bare");
    zwlr_layer_surface_v1_add_listener(layer, &LayerListener, &bare);
    // No size is requested, which the protocol allows only with opposite edges anchored; the
    // compositor then picks the size and sends it in the configure.
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // With -1 the surface stretches under panels instead of being moved clear of the space they
    // reserve.
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    // This first commit carries no buffer: it asks for the configure, before which attaching one
    // is a protocol error.
    wl_surface_commit(surface);
    while (!bare.configured && !bare.closed && wl_display_dispatch(display) >= 0) {
    }
    if (!bare.configured || bare.width <= 0 || bare.height <= 0) {
        return 1;
    }

    wl_egl_window* window = wl_egl_window_create(surface, bare.width, bare.height);
    EGLDisplay egl = eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
    // EGL's default API is OpenGL ES, so desktop OpenGL must be bound before the context is
    // created.
    if (window == nullptr || egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        return 1;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                                       EGL_BLUE_SIZE,    8,              EGL_ALPHA_SIZE,      0,
                                       EGL_DEPTH_SIZE,   24,             EGL_STENCIL_SIZE,    8,
                                       EGL_NONE};
    // The first opaque 8-bit config, as the saver takes: a buffer with alpha
    // is blended over what lies below, and a 10-bit one (EGL lists those
    // first) has no fast path in a compositor's software renderer.
    EGLConfig candidates[64];
    EGLint configs = 0;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    if (!eglChooseConfig(egl, configAttributes, candidates, 64, &configs)) {
        return 1;
    }
    EGLConfig config = nullptr;
    // The sizes asked for are only minimums, so the exact ones are checked here: red 10 with alpha
    // 2 is passed over, red 8 with alpha 0 ends the search.
    for (EGLint i = 0; i < configs && config == nullptr; ++i) {
        EGLint red = 0;
        // Starts at -1 so that a failed query cannot pass for an opaque config.
        EGLint alpha = -1;
        eglGetConfigAttrib(egl, candidates[i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(egl, candidates[i], EGL_ALPHA_SIZE, &alpha);
        config = red == 8 && alpha == 0 ? candidates[i] : nullptr;
    }
    if (config == nullptr) {
        return 1;
    }
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
    EGLSurface eglSurface = eglCreatePlatformWindowSurfaceEXT(egl, config, window, nullptr);
    // The swap interval applies to the current context's surface, so it is set after
    // eglMakeCurrent.
    if (context == EGL_NO_CONTEXT || eglSurface == EGL_NO_SURFACE ||
        !eglMakeCurrent(egl, eglSurface, eglSurface, context) || !eglSwapInterval(egl, 1)) {
        return 1;
    }

    PlainGlFrame frame;
    SetUpPlainGlFrame(frame, bare.width, bare.height, false);
    for (int i = 0; i < 2000; ++i) {
        AdvancePath();
    }
    // Runs only events already queued, without blocking; the waiting is left to eglSwapBuffers.
    while (!ended && !bare.closed && wl_display_dispatch_pending(display) >= 0) {
        AdvancePath();
        DrawPlainGlFrame(frame);
        eglSwapBuffers(egl, eglSurface);
    }
    // Comes while the context is still current, as deleting GL objects requires.
    ReleasePlainGlFrame(frame);
    return 0;
}
