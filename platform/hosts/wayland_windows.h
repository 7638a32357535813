#pragma once

// The windows of the full-screen saver and of the window of its own on
// Wayland, over SDL2's wayland driver. A Wayland window covers one output at
// most, so the full-screen saver is a window in parts: one full-screen window
// per output, each showing its rectangle of the one picture of the desktop.

#include <string>
#include <vector>

#include <cstdint>
#include <list>

#include "platform/hosts/wayland_outputs.h"
#include "platform/saver/message_loop.h"
#include "platform/saver/saver_options.h"

struct SDL_Window;
struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_surface;

// Whether a part's output still shows its frames: a frame callback asked
// for on its surface, answered when the compositor shows the next frame.
struct WaylandPartFrames {
    SDL_Window* sdl = nullptr;
    wl_surface* surface = nullptr;     // a wrapper of SDL's surface, on our queue
    wl_callback* frame = nullptr;      // asked for, not yet answered
    std::int64_t askedNs = 0;
    std::int64_t answerNs = 0;         // how long the last answer took
};

struct WaylandSession {
    wl_display* display = nullptr;     // SDL's connection
    wl_event_queue* queue = nullptr;   // ours: the black buffers and the frame callbacks
    wl_shm* shm = nullptr;
    std::vector<wl_buffer*> blackBuffers;
    // Full screen: the outputs the parts were placed on, the outputs as read
    // at the latest look, and each part's frame callbacks.
    bool fullScreen = false;
    std::vector<WaylandOutput> outputs;
    std::vector<WaylandOutput> latest;
    int scale = 1;                     // of the densest output, when the parts were placed
    std::list<WaylandPartFrames> frames;   // listeners hold their element's address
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

// Full screen: follows the outputs (a window for each one that came, none
// for one that went, new rectangles for one whose mode or scale changed)
// and marks the parts whose output stopped showing frames. Returns false.
bool FollowWaylandOutputs(WaylandSession& session);

// The message loop's view of the session: SDL's connection to wait on, and
// the outputs to follow.
HostEvents WaylandEvents(WaylandSession& session);

// Whether the connection to the compositor broke (SDL then asks to quit).
bool WaylandDisplayLost(const WaylandSession& session);

// Lets go of the buffers that kept the windows black until the first frame.
void CloseWaylandSession(WaylandSession& session);
