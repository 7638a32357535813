/*
 * Opens the Wayland or X display that the environment names, and tells its holder when that
 * display answers a ping or is lost. On Wayland a ping is a sync request whose reply comes later,
 * through a GLib watch on the connection's descriptor; the same watch notices the display's end.
 * On X a ping is a blocking round trip, so the outcome is known before Ping returns.
 */
#include "platform/idle/session_display.h"

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>
#include <wayland-client.h>

#include <cstdlib>
#include <list>

#include "platform/idle/x_connection.h"

namespace {

using Lost = std::function<void(const std::string&)>;

// A connection on which nothing is asked for but a ping: anything readable
// is the answer, or the display's end.
class WaylandDisplay final : public SessionDisplay {
public:
    WaylandDisplay(wl_display* display, Lost lost) : display_(display), lost_(std::move(lost))
    {
        fdWatch_ = g_unix_fd_add(wl_display_get_fd(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 Readable, this);
    }

    ~WaylandDisplay() override
    {
        if (fdWatch_ != 0) {
            g_source_remove(fdWatch_);
        }
        // Pings still unanswered are dropped without running `alive`; their callbacks go before
        // the connection they belong to.
        for (Pending& ping : pings_) {
            wl_callback_destroy(ping.callback);
        }
        wl_display_disconnect(display_);
    }

    void Ping(std::function<void()> alive) override
    {
        // Once the loss has been told, a ping gets neither `alive` nor a second `lost`.
        if (gone_) {
            return;
        }
        Pending& ping = pings_.emplace_back(Pending{this, wl_display_sync(display_), std::move(alive)});
        wl_callback_add_listener(ping.callback, &callbackListener, &ping);
        // The request waits in libwayland's buffer until flushed, and the watch wakes only for
        // incoming data, so without this the answer might never come.
        if (wl_display_flush(display_) < 0) {
            Gone();
        }
    }

private:
    struct Pending {
        WaylandDisplay* owner;
        wl_callback* callback;
        std::function<void()> alive;
    };

    static void Answered(void* data, wl_callback*, uint32_t)
    {
        auto* ping = static_cast<Pending*>(data);
        WaylandDisplay* self = ping->owner;
        // Moved out first, because removing the entry destroys the function stored in it.
        const std::function<void()> alive = std::move(ping->alive);
        wl_callback_destroy(ping->callback);
        self->pings_.remove_if([ping](const Pending& each) { return &each == ping; });
        alive();
    }

    static gboolean Readable(gint, GIOCondition, gpointer data)
    {
        auto* self = static_cast<WaylandDisplay*>(data);
        if (wl_display_dispatch(self->display_) < 0) {
            // G_SOURCE_REMOVE ends the watch, so its id is cleared; the destructor would otherwise
            // remove a source that no longer exists.
            self->fdWatch_ = 0;
            self->Gone();
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    void Gone()
    {
        if (!gone_) {
            gone_ = true;
            lost_("the Wayland display closed");
        }
    }

    static constexpr wl_callback_listener callbackListener{.done = Answered};

    wl_display* display_;
    Lost lost_;
    std::list<Pending> pings_;   // stable addresses: each is its callback's data
    guint fdWatch_ = 0;
    bool gone_ = false;
};

class XDisplay final : public SessionDisplay {
public:
    XDisplay(Display* display, Lost lost) : connection_(display, std::move(lost)) {}

    // A round trip: the X server answers at once (GNOME Shell, which
    // restarts, is only one of its clients).
    void Ping(std::function<void()> alive) override
    {
        if (!connection_.Broken()) {
            XSync(connection_.Get(), False);
        }
        // Asked again because the connection can break during XSync itself.
        if (connection_.Broken()) {
            connection_.TellLost();
        } else {
            alive();
        }
    }

private:
    XConnection connection_;
};

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<SessionDisplay> OpenSessionDisplay(Lost lost)
{
    if (Named("WAYLAND_DISPLAY")) {
        // `lost` is moved only once a connection exists, so after a failed Wayland connect it is
        // still whole for the X display.
        if (wl_display* display = wl_display_connect(nullptr); display != nullptr) {
            return std::make_unique<WaylandDisplay>(display, std::move(lost));
        }
    }
    if (Named("DISPLAY")) {
        QuietXErrors();
        if (Display* display = XOpenDisplay(nullptr); display != nullptr) {
            return std::make_unique<XDisplay>(display, std::move(lost));
        }
    }
    return nullptr;
}
