#include "platform/hosts/layer_shell_windows.h"

#include <poll.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/saver/saver_library.h"
// The layer shell names an argument `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// Every request and event used here is in version 1 of the layer shell (a
// lock screen may offer no more), and in version 1 of xdg-output.
constexpr std::uint32_t LayerShellVersion = 1;
constexpr std::uint32_t XdgOutputVersion = 1;
constexpr std::uint32_t CompositorVersion = 4;   // buffer scale: 3
constexpr std::uint32_t OutputVersion = 3;       // scale and done: 2, release: 3

// While no output asks for frames (all off, or the saver hidden on each:
// sway 1.7 then sends no frame callbacks and leaves the surface in place),
// a Present waits this long for one, so that the saver draws one frame a
// second rather than a hundred. A part whose frame callback has not come
// by then is drawn again anyway, at that pace, so that a compositor that
// drops frame callbacks cannot freeze its picture.
constexpr std::int64_t IdleFrameWaitNs = 1'000'000'000;

struct LayerOutput;

}  // namespace

struct LayerShellSession {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_event_queue* frameQueue = nullptr;   // frame callbacks only: waited on inside a Present
    wl_compositor* compositor = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    std::uint32_t layer = ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    int signalFd = -1;
    std::vector<std::unique_ptr<LayerOutput>> outputs;
    std::vector<LayerOutput*> partOutputs;   // the output of each of the window's parts
    bool layoutChanged = false;
    std::uint64_t nextPartId = 1;
};

namespace {

struct LayerOutput {
    LayerShellSession* session = nullptr;
    std::uint32_t name = 0;   // the registry's
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    int scale = 1;            // applied
    int pendingScale = 1;     // announced, applied at the output's done
    int x = 0;                // the logical position, from xdg-output
    int y = 0;
    bool placed = false;

    wl_surface* surface = nullptr;
    wl_surface* frameSurface = nullptr;   // the same surface, its frame callbacks on the frame queue
    zwlr_layer_surface_v1* layerSurface = nullptr;
    wl_egl_window* eglWindow = nullptr;
    int width = 0;            // the configured size, logical
    int height = 0;
    bool closed = false;      // the compositor took the surface away
    std::uint64_t partId = 0;

    wl_callback* frame = nullptr;   // a frame asked for and not yet wanted
    std::int64_t frameAskedNs = 0;
};

std::int64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// --- the surface on one output ---------------------------------------------

void DropFrame(LayerOutput& output)
{
    if (output.frame != nullptr) {
        wl_callback_destroy(output.frame);
        output.frame = nullptr;
    }
}

void DropSurface(LayerOutput& output)
{
    DropFrame(output);
    if (output.eglWindow != nullptr) {
        wl_egl_window_destroy(output.eglWindow);
        output.eglWindow = nullptr;
    }
    if (output.layerSurface != nullptr) {
        zwlr_layer_surface_v1_destroy(output.layerSurface);
        output.layerSurface = nullptr;
    }
    if (output.frameSurface != nullptr) {
        wl_proxy_wrapper_destroy(output.frameSurface);
        output.frameSurface = nullptr;
    }
    if (output.surface != nullptr) {
        wl_surface_destroy(output.surface);
        output.surface = nullptr;
    }
    output.width = 0;
    output.height = 0;
    output.session->layoutChanged = true;
}

// The buffer in device pixels: a scale-2 output gets twice the logical size.
void SizeBuffer(LayerOutput& output)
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

void Configure(void* data, zwlr_layer_surface_v1* layerSurface, std::uint32_t serial, std::uint32_t width,
               std::uint32_t height)
{
    auto& output = *static_cast<LayerOutput*>(data);
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    if (width == 0 || height == 0 || width > MaxWindowSide || height > MaxWindowSide) {
        return;   // no size to draw at; the next configure brings one
    }
    if (output.eglWindow != nullptr && output.width == static_cast<int>(width) &&
        output.height == static_cast<int>(height)) {
        return;
    }
    output.width = static_cast<int>(width);
    output.height = static_cast<int>(height);
    SizeBuffer(output);
}

// Not an error: the output was turned off, or the compositor wants the
// surface gone. The rest of the desktop keeps its picture.
void Closed(void* data, zwlr_layer_surface_v1*)
{
    auto& output = *static_cast<LayerOutput*>(data);
    DropSurface(output);
    output.closed = true;
}

constexpr zwlr_layer_surface_v1_listener LayerSurfaceListener = {Configure, Closed};

// A surface anchored to all four edges of the output, on the chosen layer:
// no exclusive zone (it pushes nothing aside, and lies under panels too), no
// keyboard and an empty input region, so that every click and key goes to
// whatever is under or above it. Shown once configured and drawn.
void CoverOutput(LayerOutput& output)
{
    LayerShellSession& session = *output.session;
    output.surface = wl_compositor_create_surface(session.compositor);
    wl_region* nothing = wl_compositor_create_region(session.compositor);
    wl_surface_set_input_region(output.surface, nothing);
    wl_region_destroy(nothing);

    output.frameSurface = static_cast<wl_surface*>(wl_proxy_create_wrapper(output.surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(output.frameSurface), session.frameQueue);

    output.layerSurface =
        zwlr_layer_shell_v1_get_layer_surface(session.layerShell, output.surface, output.output, session.layer, "dominoes");
    zwlr_layer_surface_v1_add_listener(output.layerSurface, &LayerSurfaceListener, &output);
    zwlr_layer_surface_v1_set_anchor(output.layerSurface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(output.layerSurface, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(output.layerSurface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(output.layerSurface, 0);
    wl_surface_commit(output.surface);
}

// --- outputs -----------------------------------------------------------------

void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t)
{
}

void OutputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}

void OutputDone(void* data, wl_output*)
{
    auto& output = *static_cast<LayerOutput*>(data);
    if (output.pendingScale != output.scale) {
        output.scale = output.pendingScale;
        if (output.eglWindow != nullptr) {
            SizeBuffer(output);
        }
    }
}

void OutputScale(void* data, wl_output*, std::int32_t factor)
{
    static_cast<LayerOutput*>(data)->pendingScale = std::clamp(factor, 1, 16);
}

void OutputText(void*, wl_output*, const char*) {}

constexpr wl_output_listener OutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputText,
                                               OutputText};

void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    auto& output = *static_cast<LayerOutput*>(data);
    output.x = x;
    output.y = y;
    output.placed = true;
    output.session->layoutChanged = true;
}

void LogicalSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void XdgOutputDone(void*, zxdg_output_v1*) {}

constexpr zxdg_output_v1_listener XdgOutputListener = {LogicalPosition, LogicalSize, XdgOutputDone, nullptr,
                                                       nullptr};

void WatchPlace(LayerOutput& output)
{
    if (output.xdgOutput == nullptr && output.session->xdgOutputs != nullptr) {
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(output.session->xdgOutputs, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &XdgOutputListener, &output);
    }
}

void ForgetOutput(LayerOutput& output)
{
    DropSurface(output);
    if (output.xdgOutput != nullptr) {
        zxdg_output_v1_destroy(output.xdgOutput);
    }
    if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output.output);
    } else {
        wl_output_destroy(output.output);
    }
}

// Puts a surface on every output that has none and was not closed; learns
// where each lies.
void CoverOutputs(LayerShellSession& session)
{
    if (session.compositor == nullptr || session.layerShell == nullptr) {
        return;
    }
    for (const auto& output : session.outputs) {
        WatchPlace(*output);
        if (output->surface == nullptr && !output->closed) {
            CoverOutput(*output);
        }
    }
}

template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted)
{
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void AddGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto& session = *static_cast<LayerShellSession*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && session.compositor == nullptr) {
        session.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, CompositorVersion);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && session.layerShell == nullptr) {
        session.layerShell =
            Bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, LayerShellVersion);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && session.xdgOutputs == nullptr) {
        session.xdgOutputs =
            Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, XdgOutputVersion);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        auto output = std::make_unique<LayerOutput>();
        output->session = &session;
        output->name = name;
        output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, OutputVersion);
        wl_output_add_listener(output->output, &OutputListener, output.get());
        session.outputs.push_back(std::move(output));
        session.layoutChanged = true;
    }
}

void RemoveGlobal(void* data, wl_registry*, std::uint32_t name)
{
    auto& session = *static_cast<LayerShellSession*>(data);
    for (auto it = session.outputs.begin(); it != session.outputs.end(); ++it) {
        if ((*it)->name == name) {
            ForgetOutput(**it);
            session.outputs.erase(it);
            session.layoutChanged = true;
            return;
        }
    }
}

constexpr wl_registry_listener RegistryListener = {AddGlobal, RemoveGlobal};

// --- the one window ----------------------------------------------------------

// The window's parts from the outputs' places and sizes: its client area is
// the union of the outputs, in device pixels of the densest output; each
// part shows its output's rectangle of it. Outputs whose place is unknown
// (no xdg-output) are put side by side.
void Layout(LayerShellSession& session)
{
    session.layoutChanged = false;
    std::vector<LayerOutput*> shown;
    for (const auto& output : session.outputs) {
        if (output->eglWindow != nullptr) {
            shown.push_back(output.get());
        }
    }
    int right = 0;
    for (const LayerOutput* output : shown) {
        if (output->placed) {
            right = std::max(right, output->x + output->width);
        }
    }
    int scale = 1;
    int left = INT_MAX;
    int top = INT_MAX;
    int farRight = INT_MIN;
    int bottom = INT_MIN;
    for (LayerOutput* output : shown) {
        if (!output->placed) {
            output->x = right;
            output->y = 0;
            right += output->width;
        }
        scale = std::max(scale, output->scale);
        left = std::min(left, output->x);
        top = std::min(top, output->y);
        farRight = std::max(farRight, output->x + output->width);
        bottom = std::max(bottom, output->y + output->height);
    }

    HostSurfaces& surfaces = saver.window.surfaces;
    surfaces.parts.clear();
    session.partOutputs.clear();
    for (LayerOutput* output : shown) {
        HostSurfacePart part;
        part.id = output->partId;
        part.nativeWindow = output->eglWindow;
        part.x = (output->x - left) * scale;
        part.y = (output->y - top) * scale;
        part.width = output->width * scale;
        part.height = output->height * scale;
        part.pixelWidth = output->width * output->scale;
        part.pixelHeight = output->height * output->scale;
        part.frameWanted = output->frame == nullptr;
        surfaces.parts.push_back(part);
        session.partOutputs.push_back(output);
    }
    ++surfaces.changes;
    if (!shown.empty()) {
        saver.window.width = std::min((farRight - left) * scale, MaxWindowSide);
        saver.window.height = std::min((bottom - top) * scale, MaxWindowSide);
    }
}

// Which parts want a frame: those whose last frame the compositor has shown
// (its callback came), and those that waited too long for it.
bool AnyPartWantsAFrame(LayerShellSession& session, std::int64_t now)
{
    bool any = false;
    std::vector<HostSurfacePart>& parts = saver.window.surfaces.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const LayerOutput* output = session.partOutputs[i];
        parts[i].frameWanted = output->frame == nullptr || now - output->frameAskedNs >= IdleFrameWaitNs;
        any = any || parts[i].frameWanted;
    }
    return any;
}

void FrameDone(void* data, wl_callback* callback, std::uint32_t)
{
    auto& output = *static_cast<LayerOutput*>(data);
    wl_callback_destroy(callback);
    if (output.frame == callback) {
        output.frame = nullptr;
    }
}

constexpr wl_callback_listener FrameListener = {FrameDone};

// Before a part's swap: the compositor is asked to say when it wants the next.
void BeforeSwap(void* data, std::size_t part)
{
    auto& session = *static_cast<LayerShellSession*>(data);
    LayerOutput& output = *session.partOutputs[part];
    if (output.frame == nullptr) {
        output.frame = wl_surface_frame(output.frameSurface);
        wl_callback_add_listener(output.frame, &FrameListener, &output);
    }
    output.frameAskedNs = NowNs();   // drawn again without a callback only after another wait
    saver.window.surfaces.parts[part].frameWanted = false;
}

// Inside a Present: waits until an output wants a frame, at most
// IdleFrameWaitNs, reading only the frame callbacks (the rest of the
// compositor's events wait for the message loop). Back at once when a
// termination signal arrives or the connection breaks.
void WaitForFrame(void* data)
{
    auto& session = *static_cast<LayerShellSession*>(data);
    const std::int64_t deadline = NowNs() + IdleFrameWaitNs;
    for (;;) {
        if (wl_display_dispatch_queue_pending(session.display, session.frameQueue) < 0) {
            return;
        }
        const std::int64_t now = NowNs();
        if (AnyPartWantsAFrame(session, now) || now >= deadline) {
            return;
        }
        while (wl_display_prepare_read_queue(session.display, session.frameQueue) != 0) {
            if (wl_display_dispatch_queue_pending(session.display, session.frameQueue) < 0) {
                return;
            }
        }
        wl_display_flush(session.display);
        pollfd fds[2] = {{wl_display_get_fd(session.display), POLLIN, 0}, {session.signalFd, POLLIN, 0}};
        const int waitMs = static_cast<int>((deadline - now + 999'999) / 1'000'000);
        const int ready = poll(fds, 2, waitMs);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (wl_display_read_events(session.display) < 0) {
                return;
            }
        } else {
            wl_display_cancel_read(session.display);
        }
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
            return;   // the message loop reads the signal
        }
    }
}

// The compositor's events, between frames: outputs added (covered at once),
// removed or closed (their parts dropped), new sizes and scales.
bool ProcessEvents(LayerShellSession& session)
{
    wl_display* display = session.display;
    if (wl_display_dispatch_pending(display) >= 0) {
        while (wl_display_prepare_read(display) != 0) {
            wl_display_dispatch_pending(display);
        }
        pollfd readable = {wl_display_get_fd(display), POLLIN, 0};
        if (poll(&readable, 1, 0) > 0) {
            wl_display_read_events(display);
        } else {
            wl_display_cancel_read(display);
        }
        wl_display_dispatch_pending(display);
    }
    if (wl_display_get_error(display) != 0) {
        return true;   // the compositor is gone: the saver ends
    }
    CoverOutputs(session);
    if (session.layoutChanged) {
        Layout(session);
    }
    wl_display_flush(display);
    return wl_display_get_error(display) != 0;
}

}  // namespace

bool UsesLayerShell(const SaverOptions& options)
{
    if (options.mode != SaverMode::Root || options.windowId || Named("XSCREENSAVER_WINDOW")) {
        return false;
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        return false;
    }
    return Named("WAYLAND_DISPLAY") || Named("WAYLAND_SOCKET");
}

LayerShellSession* CreateLayerShellWindows(const SaverOptions& options, int signalFd, std::string& problem)
{
    wl_display* display = wl_display_connect(nullptr);   // WAYLAND_SOCKET, else WAYLAND_DISPLAY
    if (display == nullptr) {
        problem = "cannot connect to the Wayland display";
        return nullptr;
    }
    // Held for the life of the process (see the header).
    static LayerShellSession* const session = new LayerShellSession;
    session->display = display;
    session->signalFd = signalFd;
    session->layer = options.layer == DesktopLayer::Background ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND
                                                               : ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    session->frameQueue = wl_display_create_queue(display);
    session->registry = wl_display_get_registry(display);
    wl_registry_add_listener(session->registry, &RegistryListener, session);
    if (wl_display_roundtrip(display) < 0) {
        problem = "the Wayland display went away";
        return nullptr;
    }
    if (session->layerShell == nullptr) {
        problem = "this Wayland compositor has no layer shell (zwlr_layer_shell_v1), which --root needs to draw "
                  "on its desktop";
        return nullptr;
    }
    if (session->compositor == nullptr) {
        problem = "this Wayland compositor has no wl_compositor";
        return nullptr;
    }
    // The outputs' places and scales, then the surfaces' first sizes.
    CoverOutputs(*session);
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
        problem = "the Wayland display went away";
        return nullptr;
    }
    Layout(*session);
    if (saver.window.surfaces.parts.empty()) {
        problem = "the Wayland display has no outputs";
        return nullptr;
    }
    HostSurfaces& surfaces = saver.window.surfaces;
    surfaces.nativeDisplay = display;
    surfaces.host = session;
    surfaces.waitForFrame = WaitForFrame;
    surfaces.beforeSwap = BeforeSwap;
    saver.window.sdl = nullptr;
    saver.originX = 0;
    saver.originY = 0;
    return session;
}

HostEvents LayerShellEvents(LayerShellSession& session)
{
    HostEvents events;
    events.fds[0] = wl_display_get_fd(session.display);
    events.sdlSizesWindow = false;
    events.process = [&session] { return ProcessEvents(session); };
    return events;
}

bool LayerShellDisplayLost(const LayerShellSession& session)
{
    return wl_display_get_error(session.display) != 0;
}
