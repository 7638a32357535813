#pragma once

// The state of the Wayland host (the full-screen saver and --root on a
// Wayland desktop), shared by its files: the connection and the globals it
// binds, and per output its surface and its frames. Every listener is handed
// its part of it as its data: the session itself, or an output or a seat,
// each pointing back to the session.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/hosts/shared/held_keys.h"
#include "platform/saver/saver_options.h"
#include "platform/window/host_window.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_egl_window;
struct wl_event_queue;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct wl_touch;
struct WaylandSession;

// What the saver's surfaces are: full-screen toplevels (xdg-shell, /s) or
// layers of the desktop (the layer shell, --root).
enum class SurfaceKind { Toplevels, Layers };

// One output and the saver's surface on it.
struct WaylandOutput {
    WaylandSession* session = nullptr;
    std::uint32_t name = 0;          // the registry's
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    int scale = 1;                   // applied
    int pendingScale = 1;            // announced, applied at the output's done
    int refreshMhz = 0;              // of its current mode; 0: not told
    int modeWidth = 0;               // its current mode, in its pixels
    int modeHeight = 0;
    int x = 0;                       // the logical place and size, from xdg-output
    int y = 0;
    int logicalWidth = 0;
    int logicalHeight = 0;
    bool placed = false;

    // The surface: a full-screen toplevel or a layer surface.
    wl_surface* surface = nullptr;
    wl_surface* frameSurface = nullptr;   // the same surface, its frame callbacks on the frame queue
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    wl_buffer* black = nullptr;      // shown until the first frame (full screen)
    bool framed = false;             // a frame has been swapped onto it since it was made
    wl_egl_window* eglWindow = nullptr;
    int width = 0;                   // the configured size, logical
    int height = 0;
    int pendingWidth = 0;            // a toplevel's, until its configure is done
    int pendingHeight = 0;
    bool closed = false;             // the compositor took the layer surface away
    std::uint64_t partId = 0;

    // Its frames: a callback asked for and not yet answered, when it was
    // asked, how long the last answer took and when a frame was last swapped.
    wl_callback* frame = nullptr;
    std::int64_t frameAskedNs = 0;
    std::int64_t answerNs = 0;
    std::int64_t swappedNs = 0;
};

// One seat's input devices (the full-screen saver's input).
struct WaylandSeat {
    WaylandSession* session = nullptr;
    std::uint32_t name = 0;          // the registry's
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;
    const WaylandOutput* pointerOn = nullptr;   // the output whose surface the pointer is over
    std::uint64_t placementsSeen = 0;           // the session's placements when the pointer was last placed
    HeldKeys heldKeys;                          // down when the keyboard came, not yet released
};

struct WaylandSession {
    HostWindow* window = nullptr;           // the saver window: its size, what the graphics layer draws on
    SurfaceTarget* surfaces = nullptr;      // the window's target, one part per shown output
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_event_queue* frameQueue = nullptr;   // frame callbacks only: waited on inside a Present
    // A round trip on the frame queue, asked when an output stops answering
    // its frame callbacks: whether the compositor still handles what it is
    // sent (and so gives back the buffers it was sent).
    wl_display* frameDisplay = nullptr;     // the display's wrapper on the frame queue
    wl_callback* sync = nullptr;            // asked, not yet answered
    std::int64_t syncAskedNs = 0;
    std::int64_t handledNs = 0;             // every request sent before then was handled
    std::int64_t lastWaitEndNs = 0;         // when a Present last stopped waiting for a frame
    int signalFd = -1;
    SurfaceKind kind = SurfaceKind::Toplevels;
    std::uint32_t layer = 0;                  // Root: the layer shell's layer

    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    std::vector<std::unique_ptr<WaylandSeat>> seats;

    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    std::vector<WaylandOutput*> partOutputs;   // the output of each of the window's parts
    bool layoutChanged = false;
    // Counts the changes to where the surfaces lie (a configure, an output
    // moved): the surface may move under a pointer that stands still.
    std::uint64_t placements = 0;
    std::uint64_t nextPartId = 1;
    int originX = 0;                 // the desktop's top left, logical
    int originY = 0;
    int scale = 1;                   // of the densest output shown
    bool closeAsked = false;         // the compositor asked a toplevel to close
};
