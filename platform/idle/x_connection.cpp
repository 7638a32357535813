/*
 * Ties an Xlib display to GLib's main loop, so that losing the server ends in a flag and one
 * callback. The constructor installs the exit handler and a watch on the connection's descriptor.
 * Readable and ConnectionBroken set broken_, which the destructor consults before XCloseDisplay.
 */
#include "platform/idle/x_connection.h"

#include <glib-unix.h>

#include <utility>

XConnection::XConnection(Display* display, XConnection::Lost lost) : display_(display), lost_(std::move(lost))
{
    XSetIOErrorExitHandler(display_, ConnectionBroken, this);
    fdWatch_ = g_unix_fd_add(ConnectionNumber(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             Readable, this);
}

XConnection::~XConnection()
{
    if (fdWatch_ != 0) {
        g_source_remove(fdWatch_);
    }
    if (!broken_) {
        XCloseDisplay(display_);
    }
}

void XConnection::TellLost()
{
    if (!lostSaid_) {
        lostSaid_ = true;
        lost_("the X display closed");
    }
}

gboolean XConnection::Readable(gint, GIOCondition condition, gpointer data)
{
    auto* self = static_cast<XConnection*>(data);
    if ((condition & (G_IO_HUP | G_IO_ERR)) != 0) {
        self->broken_ = true;
    } else {
        XPending(self->display_);
    }
    // Tested afresh because XPending itself can run ConnectionBroken.
    if (self->broken_) {
        // Returning G_SOURCE_REMOVE destroys the watch, so its id is cleared for the destructor,
        // which would otherwise remove it again.
        self->fdWatch_ = 0;
        self->TellLost();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Instead of exiting: the connection is dead, Xlib only fails from now on.
void XConnection::ConnectionBroken(Display*, void* self)
{
    static_cast<XConnection*>(self)->broken_ = true;
}

namespace {

int QuietIoError(Display*)
{
    return 0;
}

}  // namespace

void QuietXErrors()
{
    XSetIOErrorHandler(QuietIoError);
}
