// Wayland compositors other than GNOME's: ext-idle-notify-v1 where offered,
// else KDE's org_kde_kwin_idle (KDE Plasma 5, sway 1.7). Both count only the
// seat's input and hold back while an application inhibits idle (a video
// playing, say). The compositor starts counting when the notification is
// made, and says when the seat becomes idle and when input comes again.

#include <glib-unix.h>
#include <glib.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/idle/idle_source.h"

namespace {

// Start binds the compositor's globals, asks one of the two protocols for a notification and hands
// the descriptor to GLib. From then on Readable dispatches what arrives, and the protocol
// callbacks turn it into `idle` and `active`. The object owns the display from construction, so a
// Start that fails leaves the cleanup to the destructor.
class WaylandIdle final : public IdleSource {
public:
    WaylandIdle(wl_display* display, const IdleEvents& events) : display_(display), events_(events) {}

    ~WaylandIdle() override
    {
        // The watch goes first, then each object before the one it was made from, and the
        // connection last, since the destroy calls still use it. The null checks cover a Start
        // that returned early and the protocol that was not chosen.
        if (fdWatch_ != 0) {
            g_source_remove(fdWatch_);
        }
        if (notification_ != nullptr) {
            ext_idle_notification_v1_destroy(notification_);
        }
        if (timeout_ != nullptr) {
            org_kde_kwin_idle_timeout_release(timeout_);
        }
        if (notifier_ != nullptr) {
            ext_idle_notifier_v1_destroy(notifier_);
        }
        if (kdeIdle_ != nullptr) {
            org_kde_kwin_idle_destroy(kdeIdle_);
        }
        if (seat_ != nullptr) {
            wl_seat_destroy(seat_);
        }
        if (registry_ != nullptr) {
            wl_registry_destroy(registry_);
        }
        wl_display_disconnect(display_);
    }

    // Meaningful only after Start has succeeded: before that notification_ is null, and the KDE
    // name would be given whatever the compositor offers.
    std::string Name() const override
    {
        return notification_ != nullptr ? "the Wayland compositor's ext-idle-notify-v1"
                                        : "the Wayland compositor's org_kde_kwin_idle";
    }

    bool Start(unsigned seconds, std::string& problem)
    {
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &registryListener, this);
        // Returns only after the compositor has handled the registry request, so Global has run
        // for the globals it announced, and a member still null below means that it was not
        // offered.
        if (wl_display_roundtrip(display_) < 0) {
            problem = "a Wayland display that went away as it was asked for its globals";
            return false;
        }
        if (seat_ == nullptr || (notifier_ == nullptr && kdeIdle_ == nullptr)) {
            problem = seat_ == nullptr ? "a Wayland display without a seat"
                                       : "a Wayland display that offers neither ext-idle-notify-v1 nor "
                                         "org_kde_kwin_idle";
            return false;
        }
        // Both protocols take milliseconds: 300 seconds are asked for as 300000.
        const guint32 milliseconds = seconds * 1000;
        // With both protocols offered, only ext-idle-notify-v1 is used; a notification from each
        // would tell every change twice.
        if (notifier_ != nullptr) {
            notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, milliseconds, seat_);
            ext_idle_notification_v1_add_listener(notification_, &notificationListener, this);
        } else {
            timeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, milliseconds);
            org_kde_kwin_idle_timeout_add_listener(timeout_, &timeoutListener, this);
        }
        // Sends the queued request now: the compositor starts counting only when it has received
        // it, and the watch below waits for incoming data.
        if (wl_display_flush(display_) < 0) {
            problem = "a Wayland display that went away";
            return false;
        }
        fdWatch_ = g_unix_fd_add(wl_display_get_fd(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 Readable, this);
        return true;
    }

private:
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        // The first seat announced is kept; a later one matches none of the branches and is
        // ignored.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            wl_seat_add_listener(self->seat_, &seatListener, self);
        } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
            self->notifier_ =
                static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
        } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
            self->kdeIdle_ =
                static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        }
    }
    // Needed although empty: libwayland aborts when an event arrives for which the listener has no
    // function.
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}

    // The seat only names whose idle time is watched; what it can do does not matter.
    static void SeatCapabilities(void*, wl_seat*, uint32_t) {}
    // The name event exists from wl_seat version 2 on, and the seat is bound at version 1.
    static void SeatName(void*, wl_seat*, const char*) {}

    // Both protocols' listeners are registered with the WaylandIdle as their data, so their
    // callbacks can share these two functions.
    static void Idle(void* self) { static_cast<WaylandIdle*>(self)->events_.idle(); }
    static void Resumed(void* self) { static_cast<WaylandIdle*>(self)->events_.active(); }
    static void NotificationIdled(void* self, ext_idle_notification_v1*) { Idle(self); }
    static void NotificationResumed(void* self, ext_idle_notification_v1*) { Resumed(self); }
    static void TimeoutIdle(void* self, org_kde_kwin_idle_timeout*) { Idle(self); }
    static void TimeoutResumed(void* self, org_kde_kwin_idle_timeout*) { Resumed(self); }

    static gboolean Readable(gint, GIOCondition, gpointer data)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        // Dispatch reads the events and runs their callbacks; the flush sends whatever requests
        // those queued. A hang-up wakes the watch too, and shows here as a failed dispatch.
        if (wl_display_dispatch(self->display_) < 0 || wl_display_flush(self->display_) < 0) {
            // Cleared before `lost` runs, since the return value removes the watch and the
            // destructor must not remove it a second time.
            self->fdWatch_ = 0;
            self->events_.lost("the Wayland display closed");
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    static constexpr wl_registry_listener registryListener{.global = Global, .global_remove = GlobalRemove};
    static constexpr wl_seat_listener seatListener{.capabilities = SeatCapabilities, .name = SeatName};
    static constexpr ext_idle_notification_v1_listener notificationListener{.idled = NotificationIdled,
                                                                           .resumed = NotificationResumed};
    static constexpr org_kde_kwin_idle_timeout_listener timeoutListener{.idle = TimeoutIdle, .resumed = TimeoutResumed};

    wl_display* display_;
    IdleEvents events_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* notifier_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
    org_kde_kwin_idle_timeout* timeout_ = nullptr;
    guint fdWatch_ = 0;
};

}  // namespace

std::unique_ptr<IdleSource> OpenWaylandIdle(unsigned seconds, const IdleEvents& events, std::string& lookedFor)
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Checked before connecting because libwayland falls back to `wayland-0` when the variable is
    // unset; an empty value counts as unset here.
    if (name == nullptr || *name == '\0') {
        lookedFor = "no Wayland display (WAYLAND_DISPLAY)";
        return nullptr;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        lookedFor = "no Wayland display to connect to (WAYLAND_DISPLAY)";
        return nullptr;
    }
    // The source owns the display from here on, so the early return below also disconnects it;
    // Start has by then written its reason into `lookedFor`.
    auto source = std::make_unique<WaylandIdle>(display, events);
    if (!source->Start(seconds, lookedFor)) {
        return nullptr;
    }
    return source;
}
