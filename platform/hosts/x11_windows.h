#pragma once

// The windows of the on-screen modes, over SDL2 and, where SDL cannot serve
// (checking a foreign window, a child of it, following it), Xlib on a
// connection of our own.

#include <cstdint>
#include <string>

#include "platform/saver/message_loop.h"
#include "platform/saver/saver_options.h"

struct _XDisplay;

struct X11Session {
    _XDisplay* display = nullptr;       // our own connection: checks, the preview child, watching
    unsigned long watched = 0;          // the foreign window whose end ends the saver (0: none)
    unsigned long previewChild = 0;     // /p: our child of the preview host window
    bool watchedGone = false;
    bool focusTaken = false;            // /s: keyboard focus taken from focusBefore
    unsigned long focusBefore = 0;
    int focusRevertBefore = 0;
};

// Opens our connection to the display; false when there is none. From then on
// the display going away ends the process (display_loss.h).
bool OpenDisplay(X11Session& session);
// The session is over: a fault from now on is a plain crash. Our connection
// is left open for the process's end to close: closing it here would, with
// the server gone, add a second line to the one that ended the session.
void EndX11Session(X11Session& session);

// Whether a window of that id exists on the display.
bool WindowExists(X11Session& session, unsigned long window);

// The window --root draws into: XSCREENSAVER_WINDOW (hex or decimal), else the
// root window. An unreadable variable gives an error line instead.
bool RootModeWindow(X11Session& session, unsigned long& window, std::string& error);

// Makes the saver window for the mode (SDL must be initialised) and fills the
// library's HostWindow. Returns an empty string, or what went wrong.
std::string CreateModeWindow(X11Session& session, const SaverOptions& options, unsigned long foreign);

// Handles what happened to the foreign window: a preview host that was
// resized (the child follows), a window drawn into that was resized (the
// saver window's size follows), a window that went away (then watchedGone is
// set).
void ProcessX11Events(X11Session& session);

// Gives the keyboard focus back to where it was before the full-screen saver
// took it.
void RestoreFocus(X11Session& session);

int ConnectionFd(const X11Session& session);

// The message loop's view of the session: SDL's connection and ours to wait
// on, and the foreign window's events.
HostEvents X11Events(X11Session& session);
