#pragma once

// The X server going away, before, during or after set-up, ends the saver at
// once with status 1 and one line of its own, whichever connection (ours,
// SDL's, the GL driver's) notices it first.

// Installs the handlers: before the display is opened, since Xlib may find
// the connection broken while it opens it.
void EndSaverWhenDisplayGoes();

// Our own connection to the display, the one asked whether the server is
// still there.
void WatchDisplayConnection(int connectionFd);
