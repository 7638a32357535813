#pragma once

// --root on a Wayland desktop: the saver as a layer of the desktop, over the
// layer shell (wlr-layer-shell-unstable-v1), as live wallpapers and the
// pictures behind Wayland lock screens are drawn. One surface per output,
// beneath the windows and taking no input; together they show one picture
// of the union of the outputs, as the full-screen saver does. Outputs that
// come later are covered too, and the picture then spans the new union.
// Over libwayland and EGL directly: SDL cannot make such surfaces.

#include <string>

#include "platform/saver/message_loop.h"
#include "platform/saver/saver_options.h"

struct LayerShellSession;

// Whether --root draws on the Wayland desktop rather than into an X window:
// a compositor is named (WAYLAND_DISPLAY, or WAYLAND_SOCKET for a connection
// handed down, as lock screens do), no X window is given (--window-id,
// XSCREENSAVER_WINDOW) and SDL_VIDEODRIVER does not ask for x11.
bool UsesLayerShell(const SaverOptions& options);

// Connects to the compositor, puts a surface on every output and fills the
// library's HostWindow; `signalFd` ends a wait for the compositor early.
// Null, with `problem` set to one line, when that cannot be done (no
// compositor, no layer shell, no output).
// The session lives until the process ends, and the connection with it:
// the graphics objects, released at exit, draw through it.
LayerShellSession* CreateLayerShellWindows(const SaverOptions& options, int signalFd, std::string& problem);

// The message loop's view of the session: the connection to wait on, and
// the compositor's events (outputs that come and go, new sizes and scales).
HostEvents LayerShellEvents(LayerShellSession& session);

// Whether the connection to the compositor broke.
bool LayerShellDisplayLost(const LayerShellSession& session);
