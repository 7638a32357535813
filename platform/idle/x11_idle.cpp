// An X server's idle time (the MIT-SCREEN-SAVER extension): the time since
// the last input of any client's, XTEST's included. The server's own screen
// saver settings are left alone; the watcher asks for the idle time when it
// could first reach the duration, and while idle, once a second for the
// input that ends it.

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>
#include <string>

#include "platform/common/wayland_socket.h"
#include "platform/idle/idle_source.h"
#include "platform/idle/x_connection.h"

namespace {

// While idle: how often to look for input. Only the failed-saver rule waits
// on it; the saver ends on input by itself.
constexpr guint ActivityPollMs = 1000;
// Input moves the start of the idle time by at least the duration (1 s or
// more); a smaller move is the server's and our clocks disagreeing.
constexpr gint64 ClockSlackUs = 200'000;

class X11Idle final : public IdleSource {
public:
    X11Idle(Display* display, unsigned seconds, const IdleEvents& events)
        : connection_(display, events.lost), duration_(guint64{seconds} * 1000), events_(events),
          info_(XScreenSaverAllocInfo())
    {
        timer_ = g_timeout_add(0, Check, this);
    }

    ~X11Idle() override
    {
        if (timer_ != 0) {
            g_source_remove(timer_);
        }
        XFree(info_);
    }

    std::string Name() const override { return "the X server's MIT-SCREEN-SAVER extension"; }

private:
    // Milliseconds since the last input; false if the server went away.
    bool IdleTime(guint64& milliseconds)
    {
        Display* display = connection_.Get();
        if (connection_.Broken() || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info_) ||
            connection_.Broken()) {
            return false;
        }
        milliseconds = info_->idle;
        return true;
    }

    static gboolean Check(gpointer data)
    {
        auto* self = static_cast<X11Idle*>(data);
        self->timer_ = 0;
        guint64 idle = 0;
        if (!self->IdleTime(idle)) {
            self->connection_.TellLost();
            return G_SOURCE_REMOVE;
        }
        const gint64 idleSince = g_get_monotonic_time() - static_cast<gint64>(idle) * 1000;
        if (self->idle_ && idleSince > self->idleSince_ + ClockSlackUs) {
            self->idle_ = false;
            self->events_.active();
        }
        self->idleSince_ = idleSince;
        guint wait = ActivityPollMs;
        if (!self->idle_ && idle >= self->duration_) {
            self->idle_ = true;
            self->events_.idle();
        } else if (!self->idle_) {
            wait = static_cast<guint>(self->duration_ - idle);
        }
        if (!self->connection_.Broken()) {
            self->timer_ = g_timeout_add(wait, Check, self);
        }
        return G_SOURCE_REMOVE;
    }

    XConnection connection_;  // closed last, after the timer that asks it
    guint64 duration_;
    IdleEvents events_;
    XScreenSaverInfo* info_;
    bool idle_ = false;
    gint64 idleSince_ = 0;
    guint timer_ = 0;
};

}  // namespace

std::unique_ptr<IdleSource> OpenX11Idle(unsigned seconds, const IdleEvents& events, std::string& lookedFor)
{
    if (WaylandReachable()) {
        // XWayland's idle time misses the input to Wayland windows. A
        // WAYLAND_DISPLAY that names no compositor (kept from an earlier
        // login) leaves the X display to be watched.
        lookedFor = "no X display used (under Wayland its idle time misses input to Wayland windows)";
        return nullptr;
    }
    QuietXErrors();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        lookedFor = "no X display (DISPLAY)";
        return nullptr;
    }
    int event = 0;
    int error = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error)) {
        XCloseDisplay(display);
        lookedFor = "an X display without the MIT-SCREEN-SAVER extension";
        return nullptr;
    }
    return std::make_unique<X11Idle>(display, seconds, events);
}
