#include "platform/hosts/wayland/wayland_surfaces.h"

#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/hosts/shared/black_buffer.h"
#include "platform/hosts/wayland/wayland_input.h"
#include "platform/hosts/wayland/wayland_session.h"
#include "platform/saver/saver_library.h"
#include "xdg-shell-client-protocol.h"
// The layer shell names an argument `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// Each surface is made for one output and set on it: which outputs the
// compositor shows it on tells nothing more.
void SurfaceEnter(void*, wl_surface*, wl_output*) {}
void SurfaceLeave(void*, wl_surface*, wl_output*) {}

constexpr wl_surface_listener SurfaceListener = {.enter = SurfaceEnter, .leave = SurfaceLeave};

// The buffer in device pixels: a scale-2 output gets twice the logical size.
void SizeBuffer(WaylandOutput& output)
{
    const int pixelWidth = output.width * output.scale;
    const int pixelHeight = output.height * output.scale;
    wl_surface_set_buffer_scale(output.surface, output.scale);
    if (output.eglWindow == nullptr) {
        output.eglWindow = wl_egl_window_create(output.surface, pixelWidth, pixelHeight);
        output.partId = output.session->nextPartId++;
    } else {
        wl_egl_window_resize(output.eglWindow, pixelWidth, pixelHeight, 0, 0);
    }
    output.session->layoutChanged = true;
}

// A configured size: the surface is (re)sized to it; the full-screen one
// shows black until its first frame.
void Configured(WaylandOutput& output, int width, int height)
{
    if (width <= 0 || height <= 0 || width > MaxWindowSide || height > MaxWindowSide) {
        return;   // no size to draw at; the next configure brings one
    }
    if (output.eglWindow != nullptr && output.width == width && output.height == height) {
        return;
    }
    output.width = width;
    output.height = height;
    if (output.toplevel != nullptr && output.black == nullptr && !output.framed) {
        wl_surface_set_buffer_scale(output.surface, output.scale);
        output.black = AttachBlackBuffer(output.surface, output.session->shm, width * output.scale, height * output.scale);
    }
    SizeBuffer(output);
}

// --- full screen: an xdg-shell toplevel --------------------------------------

void ToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    // 0 leaves the size to us: the output's, in the desktop's units.
    const bool logical = output.logicalWidth > 0 && output.logicalHeight > 0;
    // Only noted here: the xdg_surface configure that follows closes the group of events and
    // applies the size. Without a logical size, a mode 3840 wide at scale 2 gives 1920.
    output.pendingWidth = width > 0 ? width : logical ? output.logicalWidth : output.modeWidth / output.scale;
    output.pendingHeight = height > 0 ? height : logical ? output.logicalHeight : output.modeHeight / output.scale;
}

void ToplevelClose(void* data, xdg_toplevel*)
{
    static_cast<WaylandOutput*>(data)->session->closeAsked = true;
}

// A full-screen toplevel takes its output's size, whatever bounds the
// compositor suggests, and uses none of the window manager's actions.
void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

constexpr xdg_toplevel_listener ToplevelListener = {
    .configure = ToplevelConfigure,
    .close = ToplevelClose,
    .configure_bounds = ToplevelBounds,
    .wm_capabilities = ToplevelCapabilities,
};

void XdgSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    ++output.session->placements;
    xdg_surface_ack_configure(surface, serial);
    Configured(output, output.pendingWidth, output.pendingHeight);
    wl_surface_commit(output.surface);
}

constexpr xdg_surface_listener XdgSurfaceListener = {.configure = XdgSurfaceConfigure};

void MakeToplevel(WaylandOutput& output)
{
    WaylandSession& session = *output.session;
    output.xdgSurface = xdg_wm_base_get_xdg_surface(session.wmBase, output.surface);
    xdg_surface_add_listener(output.xdgSurface, &XdgSurfaceListener, &output);
    output.toplevel = xdg_surface_get_toplevel(output.xdgSurface);
    xdg_toplevel_add_listener(output.toplevel, &ToplevelListener, &output);
    xdg_toplevel_set_title(output.toplevel, "dominoes");
    xdg_toplevel_set_app_id(output.toplevel, "dominoes");
    xdg_toplevel_set_fullscreen(output.toplevel, output.output);
}

// --- a layer of the desktop: the layer shell ---------------------------------

void LayerConfigure(void* data, zwlr_layer_surface_v1* layerSurface, std::uint32_t serial, std::uint32_t width,
                    std::uint32_t height)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    // Clamped before the cast, so that a width above INT_MAX does not turn negative. There is no
    // commit here: the ack is taken up by the commit of the next EGL swap.
    Configured(output, static_cast<int>(std::min<std::uint32_t>(width, INT_MAX)),
               static_cast<int>(std::min<std::uint32_t>(height, INT_MAX)));
}

// Not an error: the output was turned off, or the compositor wants the
// surface gone. The rest of the desktop keeps its picture.
void LayerClosed(void* data, zwlr_layer_surface_v1*)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    // DropSurface leaves the surface null, which alone would let CoverOutputs make a new one;
    // closed prevents that.
    DropSurface(output);
    output.closed = true;
}

constexpr zwlr_layer_surface_v1_listener LayerSurfaceListener = {.configure = LayerConfigure, .closed = LayerClosed};

// Anchored to all four edges of the output, on the chosen layer: no
// exclusive zone (it pushes nothing aside, and lies under panels too), no
// keyboard and an empty input region, so that every click and key goes to
// whatever is under or above it.
void MakeLayer(WaylandOutput& output)
{
    WaylandSession& session = *output.session;
    wl_region* nothing = wl_compositor_create_region(session.compositor);
    wl_surface_set_input_region(output.surface, nothing);
    wl_region_destroy(nothing);
    output.layerSurface = zwlr_layer_shell_v1_get_layer_surface(session.layerShell, output.surface, output.output,
                                                                session.layer, "dominoes");
    zwlr_layer_surface_v1_add_listener(output.layerSurface, &LayerSurfaceListener, &output);
    zwlr_layer_surface_v1_set_anchor(output.layerSurface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(output.layerSurface, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(output.layerSurface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(output.layerSurface, 0);
}

// Shown once configured and drawn (the first commit carries no buffer, as
// both shells want).
void CoverOutput(WaylandOutput& output)
{
    WaylandSession& session = *output.session;
    output.surface = wl_compositor_create_surface(session.compositor);
    wl_surface_add_listener(output.surface, &SurfaceListener, &output);
    output.frameSurface = static_cast<wl_surface*>(wl_proxy_create_wrapper(output.surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(output.frameSurface), session.frameQueue);
    if (session.kind == SurfaceKind::Toplevels) {
        MakeToplevel(output);
    } else {
        MakeLayer(output);
    }
    wl_surface_commit(output.surface);
}

}  // namespace

void CoverOutputs(WaylandSession& session)
{
    const bool shell = session.kind == SurfaceKind::Toplevels ? session.wmBase != nullptr : session.layerShell != nullptr;
    if (session.compositor == nullptr || !shell) {
        return;
    }
    for (const auto& output : session.outputs) {
        if (output->surface == nullptr && !output->closed) {
            CoverOutput(*output);
        }
    }
}

void DropSurface(WaylandOutput& output)
{
    // Nothing may point at the output's surface once it is gone: the output
    // itself may go in the same batch of events.
    ForgetPointerOn(output);
    WaylandSession& session = *output.session;
    SurfaceTarget& surfaces = *session.surfaces;
    for (std::size_t i = 0; i < session.partOutputs.size(); ++i) {
        if (session.partOutputs[i] == &output) {
            session.partOutputs.erase(session.partOutputs.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < surfaces.parts.size()) {
                surfaces.parts.erase(surfaces.parts.begin() + static_cast<std::ptrdiff_t>(i));
                ++surfaces.changes;
            }
            break;
        }
    }
    if (output.frame != nullptr) {
        wl_callback_destroy(output.frame);
        output.frame = nullptr;
    }
    if (output.eglWindow != nullptr) {
        wl_egl_window_destroy(output.eglWindow);
        output.eglWindow = nullptr;
    }
    if (output.layerSurface != nullptr) {
        zwlr_layer_surface_v1_destroy(output.layerSurface);
        output.layerSurface = nullptr;
    }
    if (output.toplevel != nullptr) {
        xdg_toplevel_destroy(output.toplevel);
        output.toplevel = nullptr;
    }
    if (output.xdgSurface != nullptr) {
        xdg_surface_destroy(output.xdgSurface);
        output.xdgSurface = nullptr;
    }
    if (output.frameSurface != nullptr) {
        wl_proxy_wrapper_destroy(output.frameSurface);
        output.frameSurface = nullptr;
    }
    if (output.surface != nullptr) {
        wl_surface_destroy(output.surface);
        output.surface = nullptr;
    }
    if (output.black != nullptr) {
        wl_buffer_destroy(output.black);
        output.black = nullptr;
    }
    output.framed = false;
    output.width = 0;
    output.height = 0;
    output.answerNs = 0;
    session.layoutChanged = true;
}

void ScaleChanged(WaylandOutput& output)
{
    // Without an EGL window there is nothing to resize; the first configure will use the new
    // scale.
    if (output.eglWindow != nullptr) {
        SizeBuffer(output);
    }
}

void ForgetBlackBuffers(WaylandSession& session)
{
    for (const auto& output : session.outputs) {
        if (output->black != nullptr && output->framed) {
            wl_buffer_destroy(output->black);
            output->black = nullptr;
        }
    }
}

void Layout(WaylandSession& session)
{
    if (!session.layoutChanged) {
        return;
    }
    session.layoutChanged = false;
    ++session.placements;   // unplaced outputs may have moved
    std::vector<WaylandOutput*> shown;
    for (const auto& output : session.outputs) {
        if (output->eglWindow != nullptr) {
            shown.push_back(output.get());
        }
    }
    // Outputs whose place is unknown (no xdg-output) are put side by side,
    // to the right of those placed.
    int right = 0;
    for (const WaylandOutput* output : shown) {
        if (output->placed) {
            right = std::max(right, output->x + output->width);
        }
    }
    int scale = 1;
    int left = INT_MAX;
    int top = INT_MAX;
    int farRight = INT_MIN;
    int bottom = INT_MIN;
    for (WaylandOutput* output : shown) {
        const int x = output->placed ? output->x : right;
        const int y = output->placed ? output->y : 0;
        if (!output->placed) {
            right += output->width;
        }
        output->x = x;
        output->y = y;
        scale = std::max(scale, output->scale);
        left = std::min(left, x);
        top = std::min(top, y);
        farRight = std::max(farRight, x + output->width);
        bottom = std::max(bottom, y + output->height);
    }

    // The desktop in pixels of the densest output; one larger than the
    // largest window is shrunk to fit it, each part with it, so that no part
    // reaches beyond the picture.
    const std::int64_t fullWidth = shown.empty() ? 0 : (std::int64_t{farRight} - left) * scale;
    const std::int64_t fullHeight = shown.empty() ? 0 : (std::int64_t{bottom} - top) * scale;
    const std::int64_t longest = std::max<std::int64_t>({fullWidth, fullHeight, 1});
    const std::int64_t side = std::min<std::int64_t>(longest, MaxWindowSide);
    const auto fit = [&](std::int64_t at) { return static_cast<int>(at * side / longest); };

    SurfaceTarget& surfaces = *session.surfaces;
    surfaces.parts.clear();
    session.partOutputs.clear();
    for (WaylandOutput* output : shown) {
        const std::int64_t x = (std::int64_t{output->x} - left) * scale;
        const std::int64_t y = (std::int64_t{output->y} - top) * scale;
        HostSurfacePart part;
        part.id = output->partId;
        part.nativeWindow = output->eglWindow;
        part.x = fit(x);
        part.y = fit(y);
        part.width = fit(x + std::int64_t{output->width} * scale) - part.x;
        part.height = fit(y + std::int64_t{output->height} * scale) - part.y;
        part.pixelWidth = output->width * output->scale;
        part.pixelHeight = output->height * output->scale;
        part.frameWanted = output->frame == nullptr;
        surfaces.parts.push_back(part);
        session.partOutputs.push_back(output);
    }
    ++surfaces.changes;
    if (!shown.empty()) {
        session.originX = left;
        session.originY = top;
        session.scale = scale;
        session.window->width = std::max(fit(fullWidth), 1);
        session.window->height = std::max(fit(fullHeight), 1);
    }
}
