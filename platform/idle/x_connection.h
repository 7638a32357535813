#pragma once

// An X connection on which the watcher asks only now and then, watched on
// GLib's default main context for its end: between requests anything
// readable is the server's end (or an error), which XPending reads and finds
// out. Xlib's exit on a broken connection becomes a flag, and the end is
// told once.

#include <X11/Xlib.h>
#include <glib.h>

#include <functional>
#include <string>

class XConnection {
public:
    using Lost = std::function<void(const std::string& why)>;

    // Takes `display` (opened after QuietXErrors); `lost` hears of its end.
    XConnection(Display* display, Lost lost);
    ~XConnection();  // closes the display, unless it broke
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* Get() const { return display_; }
    bool Broken() const { return broken_; }
    // Tells the end, the first time only.
    void TellLost();

private:
    static gboolean Readable(gint, GIOCondition condition, gpointer data);
    static void ConnectionBroken(Display*, void* self);

    Display* display_;
    XConnection::Lost lost_;
    guint fdWatch_ = 0;
    bool broken_ = false;
    bool lostSaid_ = false;
};

// Before XOpenDisplay: Xlib's default handler of a broken connection prints
// several lines; the connection's own exit handler decides instead.
void QuietXErrors();
