// GNOME, on Wayland and on X11: Mutter's idle monitor on the session bus.
// Mutter holds its idle watches back while an application inhibits idle
// through the session manager (a video playing), so those are respected
// without asking. Also GNOME's screen shield (org.gnome.ScreenSaver), and
// GNOME's own blanking delay, which a longer duration never reaches.
//
// Watches belong to the connection that added them: Mutter drops them when
// it closes, and sends WatchFired to that connection only. They belong to
// the idle monitor's owner too: when GNOME Shell restarts (on X11 after a
// crash or Alt+F2 r), a new owner takes the name with no watches, and the
// watches are added to it again. It is waited for only while the display
// the watcher was started in lives: under Wayland, Mutter is the display,
// and a compositor that ended does not come back.

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/idle/idle_duration.h"
#include "platform/idle/idle_source.h"
#include "platform/idle/session_display.h"
#include "platform/common/failure.h"
#include "platform/common/printable.h"

namespace {

constexpr const char* MonitorName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* MonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* ShieldName = "org.gnome.ScreenSaver";
constexpr const char* ShieldPath = "/org/gnome/ScreenSaver";
constexpr int CallTimeoutMs = 5000;

// The session bus's address, without ever starting one: GDBus, like libdbus,
// would launch a bus daemon (dbus-launch) for an X display that has none,
// and that daemon would outlive us.
std::string SessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info{};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            const std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return {};
}

// The unique name of the connection that owns `name`; empty when none does.
std::string NameOwner(GDBusConnection* bus, const char* name)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs,
                                                  nullptr, nullptr);
    std::string owner;
    if (reply != nullptr) {
        const gchar* unique = nullptr;
        g_variant_get(reply, "(&s)", &unique);
        owner = unique;
        g_variant_unref(reply);
    }
    return owner;
}

// A watch's id from AddIdleWatch or AddUserActiveWatch, added to the idle
// monitor of that owner only; 0 on failure.
guint32 AddWatch(GDBusConnection* bus, const std::string& owner, const char* method, GVariant* arguments,
                 std::string& problem)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, owner.c_str(), MonitorPath, MonitorName, method, arguments,
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  CallTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        problem = std::string("GNOME's idle monitor refused ") + method + ": " + error->message;
        g_error_free(error);
        return 0;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
}

// GNOME blanks the screens after org.gnome.desktop.session idle-delay
// seconds (0: never), and locks them after that.
unsigned GnomeBlankDelay()
{
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas != nullptr ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.session", TRUE) : nullptr;
    if (schema == nullptr || !g_settings_schema_has_key(schema, "idle-delay")) {
        if (schema != nullptr) {
            g_settings_schema_unref(schema);
        }
        return 0;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    const unsigned delay = g_settings_get_uint(settings, "idle-delay");
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return delay;
}

class MutterIdle final : public IdleSource {
public:
    MutterIdle(GDBusConnection* bus, unsigned seconds, const IdleEvents& events)
        : bus_(bus), seconds_(seconds), events_(events)
    {
    }

    ~MutterIdle() override
    {
        for (const guint subscription : {watchFired_, shieldChanged_}) {
            if (subscription != 0) {
                g_dbus_connection_signal_unsubscribe(bus_, subscription);
            }
        }
        for (const guint nameWatch : {monitorWatch_, shieldWatch_}) {
            if (nameWatch != 0) {
                g_bus_unwatch_name(nameWatch);
            }
        }
        g_signal_handlers_disconnect_by_data(bus_, this);
        // Closing the connection drops the watches with it.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    std::string Name() const override { return "GNOME's idle monitor"; }

    // Subscribes before adding the watches, so that no WatchFired is missed.
    bool Start(const std::string& owner, std::string& problem)
    {
        display_ = OpenSessionDisplay(events_.lost);
        g_signal_connect(bus_, "closed", G_CALLBACK(BusClosed), this);
        watchFired_ = g_dbus_connection_signal_subscribe(bus_, MonitorName, MonitorName, "WatchFired", MonitorPath,
                                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, WatchFired, this, nullptr);
        shieldChanged_ = g_dbus_connection_signal_subscribe(bus_, ShieldName, ShieldName, "ActiveChanged", ShieldPath,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, ShieldChanged, this,
                                                            nullptr);
        // Each reports the owner at hand first; only a change counts.
        monitorWatch_ = g_bus_watch_name_on_connection(bus_, MonitorName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       MonitorAppeared, MonitorVanished, this, nullptr);
        shieldWatch_ = g_bus_watch_name_on_connection(bus_, ShieldName, G_BUS_NAME_WATCHER_FLAGS_NONE, ShieldAppeared,
                                                      ShieldVanished, this, nullptr);
        owner_ = owner;
        LookAtShield();
        return AddIdleWatch(problem);
    }

private:
    bool AddIdleWatch(std::string& problem)
    {
        activeWatch_ = 0;
        idleWatch_ = AddWatch(bus_, owner_, "AddIdleWatch", g_variant_new("(t)", guint64{seconds_} * 1000), problem);
        return idleWatch_ != 0;
    }

    void LookAtShield()
    {
        GVariant* reply = g_dbus_connection_call_sync(bus_, ShieldName, ShieldPath, ShieldName, "GetActive", nullptr,
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      CallTimeoutMs, nullptr, nullptr);
        gboolean active = FALSE;
        if (reply != nullptr) {
            g_variant_get(reply, "(b)", &active);
            g_variant_unref(reply);
        }
        SetShield(active);
    }

    void SetShield(bool up)
    {
        if (up != shieldUp_) {
            shieldUp_ = up;
            events_.shield(up);
        }
    }

    static void BusClosed(GDBusConnection*, gboolean, GError*, gpointer self)
    {
        static_cast<MutterIdle*>(self)->events_.lost("its bus closed");
    }

    static void MonitorAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data)
    {
        auto* self = static_cast<MutterIdle*>(data);
        if (self->owner_ == owner) {
            return;
        }
        self->owner_ = owner;
        std::string problem;
        if (!self->AddIdleWatch(problem)) {
            Complain(problem + "; waiting for GNOME's idle monitor to start again");
            return;
        }
        Tell("GNOME's idle monitor is back; watching the idle time again");
        self->events_.away(false);
    }

    // GNOME Shell ended: it restarts (X11), or the session is ending and the
    // bus with it (then BusClosed alone says so; GDBus gives no connection).
    static void MonitorVanished(GDBusConnection* bus, const gchar*, gpointer data)
    {
        auto* self = static_cast<MutterIdle*>(data);
        if (bus == nullptr || g_dbus_connection_is_closed(bus) || self->owner_.empty()) {
            return;
        }
        self->owner_.clear();
        self->idleWatch_ = 0;
        self->activeWatch_ = 0;
        self->events_.away(true);
        // Mutter killed under Wayland closes the display too, and the bus
        // may tell first: the display's answer, or its end, decides.
        const auto wait = [self] {
            if (self->owner_.empty()) {
                Tell("GNOME's idle monitor left the session bus (its compositor ended); waiting for it to "
                     "come back");
            }
        };
        if (self->display_) {
            self->display_->Ping(wait);
        } else {
            wait();
        }
    }

    static void ShieldAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        static_cast<MutterIdle*>(self)->LookAtShield();
    }

    // A shield whose owner ended hides nothing any more.
    static void ShieldVanished(GDBusConnection* bus, const gchar*, gpointer self)
    {
        if (bus != nullptr && !g_dbus_connection_is_closed(bus)) {
            static_cast<MutterIdle*>(self)->SetShield(false);
        }
    }

    static void WatchFired(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<MutterIdle*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)")) || self->owner_ != sender) {
            return;
        }
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        if (id == self->idleWatch_) {
            // The idle watch fires each time the idle time passes the
            // duration; a user-active watch fires once, at the next input.
            if (self->activeWatch_ == 0) {
                std::string problem;
                self->activeWatch_ = AddWatch(self->bus_, self->owner_, "AddUserActiveWatch", nullptr, problem);
                if (!problem.empty()) {
                    Complain(problem);
                }
            }
            self->events_.idle();
        } else if (id != 0 && id == self->activeWatch_) {
            self->activeWatch_ = 0;
            self->events_.active();
        }
    }

    static void ShieldChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer self)
    {
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            gboolean active = FALSE;
            g_variant_get(parameters, "(b)", &active);
            static_cast<MutterIdle*>(self)->SetShield(active);
        }
    }

    GDBusConnection* bus_;
    unsigned seconds_;
    IdleEvents events_;
    std::unique_ptr<SessionDisplay> display_;   // none for a session bus alone
    std::string owner_;   // the idle monitor's unique name; empty while it is gone
    bool shieldUp_ = false;
    guint monitorWatch_ = 0;
    guint shieldWatch_ = 0;
    guint watchFired_ = 0;
    guint shieldChanged_ = 0;
    guint32 idleWatch_ = 0;
    guint32 activeWatch_ = 0;
};

}  // namespace

std::unique_ptr<IdleSource> OpenMutterIdle(unsigned seconds, const IdleEvents& events, std::string& lookedFor)
{
    const std::string address = SessionBusAddress();
    if (address.empty()) {
        lookedFor = "no session bus (DBUS_SESSION_BUS_ADDRESS) for GNOME's idle monitor";
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        lookedFor = std::string("no session bus for GNOME's idle monitor (") + error->message + ")";
        g_error_free(error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const std::string owner = NameOwner(bus, MonitorName);
    if (owner.empty()) {
        lookedFor = std::string("no GNOME idle monitor (") + MonitorName + ") on the session bus";
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        return nullptr;
    }
    auto source = std::make_unique<MutterIdle>(bus, seconds, events);
    std::string problem;
    if (!source->Start(owner, problem)) {
        lookedFor = problem;
        return nullptr;
    }
    if (const unsigned delay = GnomeBlankDelay(); delay != 0 && seconds >= delay) {
        Complain("GNOME blanks the screen after " + DescribeIdleDuration(delay) +
                 " without input (Settings, Power, Screen Blank), no later than --idle's " +
                 DescribeIdleDuration(seconds) + ": the saver will not show until one of them changes");
    }
    return source;
}
