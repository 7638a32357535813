#pragma once

// The display the watcher was started in, watched beside an idle source that
// is not the display itself (GNOME's idle monitor, on the session bus), so
// that the watcher ends with its session: a Wayland compositor that ended
// does not come back, and an X display that ended takes the session along.
// The Wayland compositor where WAYLAND_DISPLAY names one that answers, else
// the X display (DISPLAY), as the saver chooses. Runs on GLib's default main
// context.

#include <functional>
#include <memory>
#include <string>

class SessionDisplay {
public:
    virtual ~SessionDisplay() = default;
    // Asks the display to answer: `alive` runs once it has; if it went away
    // instead, the lost event says so (once, as for a display that closes
    // by itself).
    virtual void Ping(std::function<void()> alive) = 0;
};

// Nothing when neither display can be reached (a session bus alone).
// `lost` gets why, for the line that says so.
std::unique_ptr<SessionDisplay> OpenSessionDisplay(std::function<void(const std::string& why)> lost);
