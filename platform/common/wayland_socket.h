#pragma once

// Whether a Wayland compositor answers where the environment says one is: a
// connection handed down (WAYLAND_SOCKET) counts as one; WAYLAND_DISPLAY must
// name a socket (in XDG_RUNTIME_DIR, unless the name is a path) that accepts
// a connection. A WAYLAND_DISPLAY kept from an earlier session (a user's
// service manager keeps it) names none.
bool WaylandReachable();
