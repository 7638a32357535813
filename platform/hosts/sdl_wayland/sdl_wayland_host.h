#pragma once

// The window of its own on a Wayland desktop, over SDL2's wayland driver: an
// ordinary window with the compositor's decorations (or libdecor's where the
// compositor wants them drawn by the client), drawn in its output's own
// pixels, black until the first frame.

#include "platform/saver/saver_host.h"

extern const SaverHost SdlWaylandHost;
