#include "platform/hosts/sdl/sdl_wayland_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/common/wayland_socket.h"
#include "platform/hosts/sdl/sdl_video.h"
#include "platform/hosts/sdl/sdl_window_gl.h"
#include "platform/hosts/wayland/black_buffer.h"
#include "platform/saver/saver_library.h"

namespace {

struct Session {
    SDL_Window* window = nullptr;      // the saver's own
    HostWindow* hostWindow = nullptr;  // what the library and the graphics layer see of it
    wl_display* display = nullptr;     // SDL's connection
    wl_event_queue* queue = nullptr;   // ours: the black buffer
    wl_shm* shm = nullptr;
    wl_buffer* black = nullptr;
};

Session session;

void AddGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (session.shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        session.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void RemoveGlobal(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener = {AddGlobal, RemoveGlobal};

// Shared memory for the black buffer, bound on SDL's connection through a
// queue of our own, so that none of it runs inside SDL's event handling.
void BindShm()
{
    session.queue = wl_display_create_queue(session.display);
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(session.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), session.queue);
    wl_registry* registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    wl_display_roundtrip_queue(session.display, session.queue);
    wl_registry_destroy(registry);
}

// A Wayland window shows nothing until its first frame: ours shows black
// until then, so that a saver whose graphics failed keeps its window blank.
void PaintBlack(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
        return;
    }
    session.display = info.info.wl.display;
    BindShm();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    session.black = BlackBuffer(session.shm, width, height);
    if (session.black == nullptr) {
        return;
    }
    wl_surface* surface = info.info.wl.surface;
    wl_surface_attach(surface, session.black, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    wl_display_flush(session.display);
}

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
    while (session.display != nullptr && ScaleOf(window) != OutputScale(window) &&
           MonotonicNowNs() - start < 1'000'000'000) {
        wl_display_roundtrip(session.display);
        SDL_PumpEvents();
        SDL_Delay(2);
    }
}

int Open(const SaverOptions& options, int, OpenedWindow& opened, std::string& problem)
{
    // SDL would only say "wayland not available".
    const std::string unreachable = WaylandUnreachable();
    if (!unreachable.empty()) {
        problem = "cannot connect to the Wayland display: " + unreachable;
        return 1;
    }
    if (!StartSdlVideo("wayland", problem)) {
        return 1;
    }
    // With a depth-stencil buffer of its own a window is drawn in directly,
    // rather than each frame being copied onto it; every window is drawn in
    // its output's own pixels, whatever its scale.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("Dominoes", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                          options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        problem = std::string("cannot make the saver window: ") + SDL_GetError();
        return 1;
    }
    PaintBlack(window);
    LearnScale(window);
    session.window = window;
    session.hostWindow = new HostWindow;   // never destroyed: see OpenedWindow
    session.hostWindow->target = SdlTarget{window, &SdlWindowGl};
    SDL_GL_GetDrawableSize(window, &session.hostWindow->width, &session.hostWindow->height);
    opened.window = session.hostWindow;
    return 0;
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

int Close(std::string& problem)
{
    if (session.display == nullptr) {
        return 0;
    }
    if (wl_display_get_error(session.display) != 0) {
        problem = "the Wayland display went away";
        return 1;   // nothing can be sent any more; the process ends
    }
    if (session.black != nullptr) {
        wl_buffer_destroy(session.black);
    }
    if (session.shm != nullptr) {
        wl_shm_destroy(session.shm);
    }
    wl_display_flush(session.display);
    wl_event_queue_destroy(session.queue);
    session = {};
    return 0;
}

}  // namespace

const SaverHost SdlWaylandWindowHost = {Open, Descriptors, Process, nullptr, nullptr, Close};
