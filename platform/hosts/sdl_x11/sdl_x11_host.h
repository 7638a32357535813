#pragma once

// The saver on an X display: the full-screen window over every monitor, the
// window of its own, the preview inside another program's window and the
// window a daemon gives (--root, --window-id). Over SDL2 and, where SDL
// cannot serve (checking a foreign window, a child of it, following it, the
// keyboard focus), Xlib on a connection of our own, whose loss ends the
// process (display_loss.h).

#include "platform/saver/saver_host.h"

extern const SaverHost SdlX11Host;
