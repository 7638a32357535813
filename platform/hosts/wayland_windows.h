#pragma once

// The windows of the full-screen saver and of the window of its own on
// Wayland, over SDL2's wayland driver. A Wayland window covers one output at
// most, so the full-screen saver is a window in parts: one full-screen window
// per output, each showing its rectangle of the one picture of the desktop.

#include <string>
#include <vector>

#include "platform/saver/message_loop.h"
#include "platform/saver/saver_options.h"

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_shm;

struct WaylandSession {
    wl_display* display = nullptr;     // SDL's connection
    wl_event_queue* queue = nullptr;   // ours, for the black buffers, never dispatched
    wl_shm* shm = nullptr;
    std::vector<wl_buffer*> blackBuffers;
};

// Whether a mode runs on SDL's wayland driver: the full-screen saver and the
// window of its own do when SDL_VIDEODRIVER says "wayland", or when it is not
// set and WAYLAND_DISPLAY is (even when DISPLAY is set too). The modes that
// draw into an X window stay on X11.
bool UsesWayland(const SaverOptions& options);

// Makes the saver window for the mode (SDL must be initialised with its
// wayland driver) and fills the library's HostWindow. Returns an empty
// string, or what went wrong.
std::string CreateWaylandWindows(WaylandSession& session, const SaverOptions& options);

// The message loop's view of the session: SDL's connection to wait on.
HostEvents WaylandEvents(const WaylandSession& session);

// Whether the connection to the compositor broke (SDL then asks to quit).
bool WaylandDisplayLost(const WaylandSession& session);

// Lets go of the buffers that kept the windows black until the first frame.
void CloseWaylandSession(WaylandSession& session);
