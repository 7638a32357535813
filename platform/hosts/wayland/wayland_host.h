#pragma once

// The saver's own surfaces on a Wayland desktop, over libwayland-client,
// wayland-egl and EGL: the full-screen saver (/s: on every output an
// xdg-shell toplevel set full screen on it, black from its first buffer,
// the pointer hidden, ended by input) and --root (a layer of the desktop on
// every output, over the layer shell, taking no input). Either way one
// window in parts, one picture of the union of the outputs, following
// outputs as they come, change and go, paced by the outputs' frame callbacks
// (wayland_pacing.h).

#include "platform/saver/saver_host.h"

extern const SaverHost WaylandHost;
