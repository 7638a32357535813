#include "platform/program/window_hosts.h"

#include <cstdlib>
#include <cstring>

#include "platform/common/failure.h"
#include "platform/common/wayland_socket.h"
#include "platform/hosts/sdl_wayland/sdl_wayland_host.h"
#include "platform/hosts/wayland/wayland_host.h"
#include "platform/hosts/sdl_x11/sdl_x11_host.h"
#include "platform/saver/message_loop.h"

namespace {

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// The window system that shows the saver. On a Wayland desktop the
// full-screen saver, the window of its own and --root (without an X window
// to draw into) are shown natively, even where DISPLAY is set too (XWayland):
// a compositor gives an X window no keyboard, nor a layer of the desktop.
// A WAYLAND_DISPLAY left over from an earlier session, naming no compositor,
// does not keep a working X display from being used. /p and --window-id draw
// into X windows. SDL_VIDEODRIVER (x11 or wayland), if set, decides instead.
const SaverHost& ChooseHost(const SaverOptions& options)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool driverNamed = driver != nullptr && *driver != '\0';
    bool wayland = false;
    if (driverNamed) {
        wayland = std::strcmp(driver, "wayland") == 0;
    } else if (Named("WAYLAND_DISPLAY") || Named("WAYLAND_SOCKET")) {
        wayland = !Named("DISPLAY") || WaylandReachable();
    }
    switch (options.mode) {
    case SaverMode::FullScreen:
        return wayland ? WaylandHost : SdlX11Host;
    case SaverMode::OwnWindow:
        return wayland ? SdlWaylandHost : SdlX11Host;
    case SaverMode::Root:
        return wayland && !options.windowId && !Named("XSCREENSAVER_WINDOW") ? WaylandHost : SdlX11Host;
    default:
        return SdlX11Host;
    }
}

}  // namespace

Failure RunInWindow(const SaverOptions& options)
{
    return RunSaverWindow(ChooseHost(options), options);
}
