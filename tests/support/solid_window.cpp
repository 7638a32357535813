// A window of one colour for the tests: an xdg-shell toplevel filled from
// shared memory, so that a test knows exactly what its pixels must be
// wherever the window is seen. Runs until it is killed or closed:
//
//   solid_window APP_ID RRGGBB
//
// Sizes itself as the compositor says (100x100 until it says). Exits 0 when
// closed, 1 with a message when it cannot run.

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
wl_surface* surface = nullptr;
std::uint32_t colour = 0;
int width = 100;
int height = 100;
bool closed = false;

void AddGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}

void RemoveGlobal(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener = {.global = AddGlobal, .global_remove = RemoveGlobal};

void Ping(void*, xdg_wm_base* base, std::uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener wmBaseListener = {.ping = Ping};

// A buffer of the window's size in its one colour, shown at once.
void Paint()
{
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("solid-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        std::fprintf(stderr, "solid_window: no shared memory\n");
        std::exit(1);
    }
    void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        std::fprintf(stderr, "solid_window: no shared memory\n");
        std::exit(1);
    }
    auto* words = static_cast<std::uint32_t*>(pixels);
    for (int i = 0; i < width * height; ++i) {
        words[i] = 0xFF000000u | colour;
    }
    munmap(pixels, static_cast<std::size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    wl_buffer_destroy(buffer);   // freed once the compositor lets it go
}

void SurfaceConfigure(void*, xdg_surface* xdgSurface, std::uint32_t serial)
{
    xdg_surface_ack_configure(xdgSurface, serial);
    Paint();
}

const xdg_surface_listener surfaceListener = {.configure = SurfaceConfigure};

void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t newWidth, std::int32_t newHeight, wl_array*)
{
    if (newWidth > 0 && newHeight > 0) {
        width = newWidth;
        height = newHeight;
    }
}

void ToplevelClose(void*, xdg_toplevel*)
{
    closed = true;
}

void ToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

// Bound at version 1, yet a compositor may send the later events all the same.
const xdg_toplevel_listener toplevelListener = {.configure = ToplevelConfigure,
                                                .close = ToplevelClose,
                                                .configure_bounds = ToplevelBounds,
                                                .wm_capabilities = ToplevelCapabilities};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: solid_window APP_ID RRGGBB\n");
        return 1;
    }
    colour = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 16)) & 0xFFFFFFu;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "solid_window: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (compositor == nullptr || shm == nullptr || wmBase == nullptr) {
        std::fprintf(stderr, "solid_window: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(wmBase, &wmBaseListener, nullptr);
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(xdgSurface, &surfaceListener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    xdg_toplevel_set_title(toplevel, argv[1]);
    wl_surface_commit(surface);
    while (!closed && wl_display_dispatch(display) >= 0) {
    }
    return closed ? 0 : 1;
}
