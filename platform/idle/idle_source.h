#pragma once

// Where the watcher gets the session's idle time from. Each source tells it
// when the session has been without input for the duration (idle) and when
// input came again (active); GNOME's source also when its lock screen comes up
// or goes (shield), and when its idle monitor leaves the bus and comes back
// (away: GNOME Shell restarting; no idle or active comes meanwhile). Sources run on GLib's default main context, from the
// moment they are opened until they are destroyed.
//
//   mutter_idle.cpp    GNOME: Mutter's idle monitor on the session bus
//   wayland_idle.cpp   other Wayland compositors: ext-idle-notify-v1, else
//                      org_kde_kwin_idle
//   x11_idle.cpp       an X server's idle time (MIT-SCREEN-SAVER)

#include <functional>
#include <memory>
#include <string>

struct IdleEvents {
    std::function<void()> idle;
    std::function<void()> active;
    std::function<void(bool up)> shield;
    std::function<void(bool away)> away;
    // The session went away; why, for the one line that says so.
    std::function<void(const std::string& what)> lost;
};

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Where the idle time comes from, for the line at start.
    virtual std::string Name() const = 0;
};

// Each returns nothing when its kind of session is not there, and then says
// what it looked for in `lookedFor`.
std::unique_ptr<IdleSource> OpenMutterIdle(unsigned seconds, const IdleEvents& events, std::string& lookedFor);
std::unique_ptr<IdleSource> OpenWaylandIdle(unsigned seconds, const IdleEvents& events, std::string& lookedFor);
std::unique_ptr<IdleSource> OpenX11Idle(unsigned seconds, const IdleEvents& events, std::string& lookedFor);
