#include "platform/hosts/wayland_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/saver/saver_library.h"

namespace {

void AddGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* session = static_cast<WaylandSession*>(data);
    if (session->shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        session->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void RemoveGlobal(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener = {AddGlobal, RemoveGlobal};

// Shared memory for the black buffers, bound on SDL's connection through a
// queue of our own, so that none of it runs inside SDL's event handling.
void BindShm(WaylandSession& session)
{
    session.queue = wl_display_create_queue(session.display);
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(session.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), session.queue);
    wl_registry* registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    wl_registry_add_listener(registry, &RegistryListener, &session);
    wl_display_roundtrip_queue(session.display, session.queue);
    wl_registry_destroy(registry);
}

// A black buffer of the given size: zeroed shared memory, never written.
wl_buffer* BlackBuffer(wl_shm* shm, int width, int height)
{
    const std::int64_t stride = static_cast<std::int64_t>(width) * 4;
    const std::int64_t size = stride * height;
    if (width <= 0 || height <= 0 || size > std::numeric_limits<std::int32_t>::max()) {
        return nullptr;
    }
    const int fd = memfd_create("dominoes-black", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, size) == 0) {
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                           WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

// A Wayland window shows nothing until its first frame: our windows show
// black until then, so that a saver whose graphics failed keeps the screen
// blank (and its window, shown, gets the input that ends it).
void PaintBlack(WaylandSession& session, SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
        return;
    }
    if (session.display == nullptr) {
        session.display = info.info.wl.display;
        BindShm(session);
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    wl_buffer* buffer = session.shm != nullptr ? BlackBuffer(session.shm, width, height) : nullptr;
    if (buffer == nullptr) {
        return;
    }
    session.blackBuffers.push_back(buffer);
    wl_surface* surface = info.info.wl.surface;
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    wl_display_flush(session.display);
}

// One full-screen window per output; together they cover the desktop, the
// union of the outputs, as the one window does on X11.
std::string CreateFullScreen(WaylandSession& session)
{
    std::vector<SDL_Rect> outputs;
    SDL_Rect desktop{};
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
            SDL_UnionRect(&desktop, &bounds, &desktop);
            outputs.push_back(bounds);
        } else {
            outputs.push_back(SDL_Rect{});
        }
    }
    if (desktop.w <= 0 || desktop.h <= 0) {
        return "the Wayland display has no outputs";
    }
    std::vector<HostWindowPart> parts;
    for (int i = 0; i < displays; ++i) {
        const SDL_Rect& output = outputs[static_cast<std::size_t>(i)];
        if (output.w <= 0) {
            continue;
        }
        // Placed on output i, SDL asks the compositor for full screen there.
        SDL_Window* window = SDL_CreateWindow("dominoes", SDL_WINDOWPOS_CENTERED_DISPLAY(i),
                                              SDL_WINDOWPOS_CENTERED_DISPLAY(i), output.w, output.h,
                                              SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN_DESKTOP |
                                                  SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (window == nullptr) {
            return std::string("cannot make the saver window: ") + SDL_GetError();
        }
        PaintBlack(session, window);
        parts.push_back({window, output.x - desktop.x, output.y - desktop.y, output.w, output.h});
    }
    saver.originX = desktop.x;
    saver.originY = desktop.y;
    saver.window.sdl = parts.front().sdl;
    if (parts.size() > 1) {
        saver.window.parts = std::move(parts);
        saver.window.width = desktop.w;
        saver.window.height = desktop.h;
    } else {
        SDL_GL_GetDrawableSize(saver.window.sdl, &saver.window.width, &saver.window.height);
    }
    return {};
}

}  // namespace

bool UsesWayland(const SaverOptions& options)
{
    if (options.mode != SaverMode::FullScreen && options.mode != SaverMode::OwnWindow) {
        return false;
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && *driver != '\0') {
        return std::strcmp(driver, "wayland") == 0;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && *display != '\0';
}

std::string CreateWaylandWindows(WaylandSession& session, const SaverOptions& options)
{
    // With a depth-stencil buffer of its own a window is drawn in directly,
    // rather than each frame being copied onto it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    if (options.mode == SaverMode::FullScreen) {
        return CreateFullScreen(session);
    }
    SDL_Window* window = SDL_CreateWindow("Dominoes", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                          options.height, SDL_WINDOW_OPENGL);
    if (window == nullptr) {
        return std::string("cannot make the saver window: ") + SDL_GetError();
    }
    PaintBlack(session, window);
    saver.window.sdl = window;
    SDL_GL_GetDrawableSize(window, &saver.window.width, &saver.window.height);
    return {};
}

HostEvents WaylandEvents(const WaylandSession& session)
{
    HostEvents events;
    events.fds[0] = session.display != nullptr ? wl_display_get_fd(session.display) : -1;
    events.sdlSizesWindow = saver.window.parts.empty();
    return events;
}

bool WaylandDisplayLost(const WaylandSession& session)
{
    return session.display != nullptr && wl_display_get_error(session.display) != 0;
}

void CloseWaylandSession(WaylandSession& session)
{
    if (WaylandDisplayLost(session)) {
        return;   // nothing can be sent any more; the process ends
    }
    for (wl_buffer* buffer : session.blackBuffers) {
        wl_buffer_destroy(buffer);
    }
    session.blackBuffers.clear();
    if (session.shm != nullptr) {
        wl_shm_destroy(session.shm);
        session.shm = nullptr;
    }
    if (session.queue != nullptr) {
        wl_display_flush(session.display);
        wl_event_queue_destroy(session.queue);
        session.queue = nullptr;
    }
}
