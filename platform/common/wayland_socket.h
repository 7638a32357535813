#pragma once

#include <string>

// Whether a Wayland compositor answers where the environment says one is: a
// connection handed down (WAYLAND_SOCKET) counts as one; WAYLAND_DISPLAY must
// name a socket (in XDG_RUNTIME_DIR, unless the name is a path) that accepts
// a connection. A WAYLAND_DISPLAY kept from an earlier session (a user's
// service manager keeps it) names none.
bool WaylandReachable();

// Why no compositor answers, naming what the environment named, e.g.
// "no compositor answers at WAYLAND_DISPLAY='x' (/run/user/1000/x: No such
// file or directory)"; empty when one does.
std::string WaylandUnreachable();

// Why no X server answers at DISPLAY ("DISPLAY is not set", or its value),
// for a connection that failed.
std::string XDisplayUnreachable();
