#pragma once

// The X server going away, before, during or after set-up, ends the saver at
// once with status 1 and one line of its own, whichever connection (ours,
// SDL's, the GL driver's) notices it first. A connection the server closed
// while it runs on (xkill on the saver's window, a window manager ending a
// client) ends the saver the same way, with a line that says so.

// Installs the handlers: before the display is opened, since Xlib may find
// the connection broken while it opens it.
void EndSaverWhenDisplayGoes();

// Our own connection to the display: its peer is the server, the address
// every connection of ours to it shares and where it is asked whether it
// still runs.
void WatchDisplayConnection(int connectionFd);

// The session is over: from now on a fault is a plain crash, and SIGPIPE
// (ignored meanwhile) has its action of before.
void StopWatchingDisplay();
