#include "platform/hosts/wayland/wayland_session.h"

WaylandSession& Session()
{
    // Held for the life of the process: the graphics objects, released at
    // exit, draw through its connection and surfaces.
    static WaylandSession* const session = new WaylandSession;
    return *session;
}
