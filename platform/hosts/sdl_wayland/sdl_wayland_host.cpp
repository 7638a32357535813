#include "platform/hosts/sdl_wayland/sdl_wayland_host.h"

#include <SDL.h>
#include <wayland-client.h>

#include <cstdint>
#include <string>

#include "platform/common/wayland_socket.h"
#include "platform/hosts/sdl/sdl_video.h"
#include "platform/hosts/sdl/sdl_window_gl.h"
#include "platform/hosts/sdl/sdl_windows.h"
#include "platform/saver/saver_library.h"

namespace {

struct Session {
    SDL_Window* window = nullptr;      // the saver's own
    HostWindow* hostWindow = nullptr;  // what the library and the graphics layer see of it
    SdlBlack black;                    // its black paint, on SDL's connection
};

Session session;

// The window's pixels per logical unit.
int ScaleOf(SDL_Window* window)
{
    int width = 0;
    int height = 0;
    int pixels = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GL_GetDrawableSize(window, &pixels, &height);
    return width > 0 && pixels > width ? (pixels + width - 1) / width : 1;
}

// The scale of the output SDL puts the window on: a scaled output lists its
// native mode first, the largest.
int OutputScale(SDL_Window* window)
{
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect bounds{};
    SDL_DisplayMode native{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 ||
        SDL_GetDisplayMode(display, 0, &native) != 0 || native.w <= bounds.w) {
        return 1;
    }
    return (native.w + bounds.w / 2) / bounds.w;
}

// The compositor tells a window its output's scale once the window is shown
// there (its black buffer committed): waits for it (a second at most), so
// that the picture's size is chosen with it.
void LearnScale(SDL_Window* window)
{
    const std::int64_t start = MonotonicNowNs();
    wl_display* display = session.black.display;
    while (display != nullptr && ScaleOf(window) != OutputScale(window) && MonotonicNowNs() - start < 1'000'000'000) {
        wl_display_roundtrip(display);
        SDL_PumpEvents();
        SDL_Delay(2);
    }
}

Failure Open(const SaverOptions& options, int, OpenedWindow& opened)
{
    // SDL would only say "wayland not available".
    const std::string unreachable = WaylandUnreachable();
    if (!unreachable.empty()) {
        return Cannot("cannot connect to the Wayland display: " + unreachable);
    }
    if (Failure failed = StartSdlVideo("wayland"); failed) {
        return failed;
    }
    SDL_Window* window = CreateOwnWindow(options, session.black);
    if (window == nullptr) {
        return Cannot(std::string("cannot make the saver window: ") + SDL_GetError());
    }
    LearnScale(window);
    session.window = window;
    session.hostWindow = new HostWindow;   // never destroyed: see OpenedWindow
    session.hostWindow->target = SdlTarget{window, &SdlWindowGl};
    SDL_GL_GetDrawableSize(window, &session.hostWindow->width, &session.hostWindow->height);
    opened.window = session.hostWindow;
    return {};
}

void Descriptors(int fds[2])
{
    fds[0] = SdlConnectionFd(session.window);
    fds[1] = -1;
}

bool Process()
{
    DeliverSdlEvents(session.window, session.hostWindow, true);
    return false;
}

Failure Close()
{
    wl_display* display = session.black.display;
    if (display != nullptr && wl_display_get_error(display) != 0) {
        return Cannot("the Wayland display went away");   // nothing can be sent any more; the process ends
    }
    LetGoOfBlack(session.black);
    session = {};
    return {};
}

}  // namespace

// SDL tells a Wayland window where the pointer is only when it moves over
// it, and the window of its own keeps its cursor.
const SaverHost SdlWaylandHost = {.open = Open,
                                  .descriptors = Descriptors,
                                  .process = Process,
                                  .pointerPosition = nullptr,
                                  .hideCursor = nullptr,
                                  .close = Close};
