#include "platform/hosts/wayland/wayland_host.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/common/wayland_socket.h"
#include "platform/hosts/wayland/wayland_input.h"
#include "platform/hosts/wayland/wayland_outputs.h"
#include "platform/hosts/wayland/wayland_pacing.h"
#include "platform/hosts/wayland/wayland_session.h"
#include "platform/hosts/wayland/wayland_surfaces.h"
#include "platform/saver/saver_library.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// The layer shell names an argument `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// Every request and event used here is in version 1 of the layer shell (a
// lock screen's compositor may offer no more) and of xdg-shell.
constexpr std::uint32_t CompositorVersion = 4;   // buffer scale: 3
constexpr std::uint32_t LayerShellVersion = 1;
constexpr std::uint32_t WmBaseVersion = 5;       // every event up to it is handled

// --- globals ---------------------------------------------------------------------

void Ping(void*, xdg_wm_base* wmBase, std::uint32_t serial)
{
    // The pong must carry the ping's own serial; a compositor may take a client that does not
    // answer for a hung one.
    xdg_wm_base_pong(wmBase, serial);
}

constexpr xdg_wm_base_listener WmBaseListener = {.ping = Ping};

// The black buffers are XRGB8888, which every compositor offers.
void ShmFormat(void*, wl_shm*, std::uint32_t) {}

constexpr wl_shm_listener ShmListener = {.format = ShmFormat};

template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted)
{
    // Binding above the offered version is a protocol error, and binding above the wanted one
    // could bring events the listeners have no entry for. With 4 wanted, an offer of 6 binds 4 and
    // an offer of 3 binds 3.
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void AddGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    auto& session = *static_cast<WaylandSession*>(data);
    const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
    if (is(wl_output_interface) && version >= 2) {
        AddOutput(session, registry, name, version);
    } else if (is(wl_seat_interface) && session.kind == SurfaceKind::Toplevels) {
        AddSeat(session, registry, name, version);   // a desktop layer takes no input
    } else if (is(wl_compositor_interface) && session.compositor == nullptr) {
        session.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, CompositorVersion);
    } else if (is(wl_shm_interface) && session.shm == nullptr) {
        session.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        wl_shm_add_listener(session.shm, &ShmListener, nullptr);
    } else if (is(xdg_wm_base_interface) && session.wmBase == nullptr && session.kind == SurfaceKind::Toplevels) {
        session.wmBase = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, WmBaseVersion);
        xdg_wm_base_add_listener(session.wmBase, &WmBaseListener, nullptr);
    } else if (is(zwlr_layer_shell_v1_interface) && session.layerShell == nullptr && session.kind == SurfaceKind::Layers) {
        session.layerShell =
            Bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, LayerShellVersion);
    } else if (is(zxdg_output_manager_v1_interface)) {
        AddPlaceManager(session, registry, name, version);
    }
}

void RemoveGlobal(void* data, wl_registry*, std::uint32_t name)
{
    auto& session = *static_cast<WaylandSession*>(data);
    if (!RemoveOutput(session, name)) {
        RemoveSeat(session, name);
    }
}

constexpr wl_registry_listener RegistryListener = {.global = AddGlobal, .global_remove = RemoveGlobal};

// --- waits ---------------------------------------------------------------------------

void SyncDone(void* data, wl_callback* callback, std::uint32_t)
{
    if (data != nullptr) {
        *static_cast<bool*>(data) = true;   // null once its wait was given up
    }
    wl_callback_destroy(callback);
}

constexpr wl_callback_listener SyncListener = {.done = SyncDone};

// Signalled also stands for a poll that failed; Lost means that dispatching or reading failed.
enum class Wait { Done, Signalled, Lost };

// A round trip to the compositor (every event it sent before the answer is
// handled), which a termination signal ends early.
Wait RoundTrip(WaylandSession& session)
{
    wl_display* display = session.display;
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &SyncListener, &done);
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0) {
            return Wait::Lost;
        }
        if (done) {
            break;
        }
        if (wl_display_prepare_read(display) != 0) {
            continue;
        }
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {session.signalFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            wl_display_cancel_read(display);
            wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(sync), nullptr);
            return Wait::Signalled;
        }
        if (wl_display_read_events(display) < 0) {
            return Wait::Lost;
        }
    }
    return Wait::Done;
}

// --- the host ------------------------------------------------------------------------

// The process's one session, reached from here only, by the host's entry
// points; every listener is handed its part of it. Held for the life of the
// process: the graphics objects, released at exit, draw through its
// connection and surfaces.
WaylandSession* const processSession = new WaylandSession;

Failure Open(const SaverOptions& options, int signalFd, OpenedWindow& opened)
{
    WaylandSession& session = *processSession;
    // Said here in one line, before libwayland says less on a line of its own.
    const std::string unreachable = WaylandUnreachable();
    if (!unreachable.empty()) {
        return Cannot("cannot connect to the Wayland display: " + unreachable);
    }
    session.display = wl_display_connect(nullptr);   // WAYLAND_SOCKET, else WAYLAND_DISPLAY
    if (session.display == nullptr) {
        return Cannot(std::string("cannot connect to the Wayland display: ") + std::strerror(errno));
    }
    session.signalFd = signalFd;
    session.window = new HostWindow{0, 0, SurfaceTarget{}};   // never destroyed: see OpenedWindow
    session.surfaces = &std::get<SurfaceTarget>(session.window->target);
    session.kind = options.mode == SaverMode::Root ? SurfaceKind::Layers : SurfaceKind::Toplevels;
    session.layer = options.layer == DesktopLayer::Background ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND
                                                              : ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
    session.frameQueue = wl_display_create_queue(session.display);
    session.registry = wl_display_get_registry(session.display);
    wl_registry_add_listener(session.registry, &RegistryListener, &session);

    // The globals; then the outputs' places and scales; then the surfaces'
    // first sizes.
    for (int step = 0; step < 3; ++step) {
        switch (RoundTrip(session)) {
        case Wait::Signalled:
            return {};
        case Wait::Lost:
            return Cannot("the Wayland display went away");
        case Wait::Done:
            break;
        }
        if (step == 0) {
            if (session.kind == SurfaceKind::Layers && session.layerShell == nullptr) {
                return Cannot("this Wayland compositor has no layer shell (zwlr_layer_shell_v1), which --root needs to "
                          "draw on its desktop");
            }
            if (session.kind == SurfaceKind::Toplevels && session.wmBase == nullptr) {
                return Cannot("this Wayland compositor has no xdg-shell (xdg_wm_base), which the full-screen saver needs");
            }
            if (session.compositor == nullptr) {
                return Cannot("this Wayland compositor has no wl_compositor");
            }
            WatchPlaces(session);
        } else if (step == 1) {
            CoverOutputs(session);
        }
    }
    Layout(session);
    SurfaceTarget& surfaces = *session.surfaces;
    if (surfaces.parts.empty()) {
        return Cannot("the Wayland display has no outputs");
    }
    surfaces.nativeDisplay = session.display;
    surfaces.host = &session;
    surfaces.waitForFrame = WaitForFrame;
    surfaces.beforeSwap = BeforeSwap;
    // Pointer positions come on the desktop; a surface learns where the
    // pointer is only when it enters.
    opened.window = session.window;
    opened.pointerKnownAtCreation = false;
    wl_display_flush(session.display);
    return {};
}

void Descriptors(int fds[2])
{
    fds[0] = wl_display_get_fd(processSession->display);
    fds[1] = -1;
}

// The compositor's events, between frames: input, outputs that come, change
// and go (covered at once, or their parts dropped), new sizes and scales.
bool Process()
{
    WaylandSession& session = *processSession;
    wl_display* display = session.display;
    if (wl_display_dispatch_pending(display) >= 0) {
        if (wl_display_prepare_read(display) == 0) {
            pollfd readable = {wl_display_get_fd(display), POLLIN, 0};
            if (poll(&readable, 1, 0) > 0) {
                wl_display_read_events(display);
            } else {
                wl_display_cancel_read(display);
            }
        }
        wl_display_dispatch_pending(display);
    }
    if (wl_display_get_error(display) != 0) {
        return true;   // the compositor is gone: the saver ends
    }
    if (session.closeAsked) {
        session.closeAsked = false;
        StartClosing();
    }
    WatchPlaces(session);
    CoverOutputs(session);
    ForgetBlackBuffers(session);
    Layout(session);
    wl_display_flush(display);
    return wl_display_get_error(display) != 0;
}

Failure Close()
{
    if (wl_display_get_error(processSession->display) != 0) {
        return Cannot("the Wayland display went away");
    }
    return {};
}

}  // namespace

// A surface learns where the pointer is only when it enters; the surfaces
// hide it themselves (wl_pointer.enter).
const SaverHost WaylandHost = {.open = Open,
                               .descriptors = Descriptors,
                               .process = Process,
                               .pointerPosition = nullptr,
                               .hideCursor = nullptr,
                               .close = Close};
