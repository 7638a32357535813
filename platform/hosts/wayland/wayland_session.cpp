#include "platform/hosts/wayland/wayland_session.h"

#include "platform/saver/saver_library.h"

WaylandSession& Session()
{
    // Held for the life of the process: the graphics objects, released at
    // exit, draw through its connection and surfaces.
    static WaylandSession* const session = new WaylandSession;
    return *session;
}

std::int64_t NowNs()
{
    return MonotonicNowNs();
}
