/*
 * Makes the saver's own SDL window and has it show black before any picture is drawn, on X11 or
 * Wayland. On X11 the server keeps the black as the window's background, so nothing is left to
 * release. On Wayland, SdlBlack carries the queue, shared memory and buffer from PaintBlack to
 * LetGoOfBlack, on a connection that stays SDL's.
 */
#include "platform/hosts/sdl/sdl_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

#include "platform/hosts/shared/black_buffer.h"
#include "platform/saver/saver_options.h"

namespace {

// Runs within BindShm's roundtrip, once per global; a second wl_shm is ignored, so there is one to
// destroy.
void AddGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto& black = *static_cast<SdlBlack*>(data);
    if (black.shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        black.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

// Nothing bound here goes while the black buffer is wanted.
void RemoveGlobal(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener = {.global = AddGlobal, .global_remove = RemoveGlobal};

// The registry, and the wl_shm bound from it, inherit the wrapper's queue. Setting the queue on
// SDL's display itself would redirect SDL's own new objects too.
void BindShm(SdlBlack& black)
{
    black.queue = wl_display_create_queue(black.display);
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(black.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), black.queue);
    wl_registry* registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    wl_registry_add_listener(registry, &RegistryListener, &black);
    wl_display_roundtrip_queue(black.display, black.queue);
    wl_registry_destroy(registry);
}

}  // namespace

// Must precede SDL_CreateWindow, which chooses the window's GL configuration from these
// attributes.
void AskForDepthStencil()
{
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void PaintBlack(SDL_Window* window, SdlBlack& black)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) {
        return;
    }
    if (info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        XSetWindowBackground(display, info.info.x11.window, BlackPixel(display, DefaultScreen(display)));
        // A new background changes nothing already on screen; clearing paints it at once.
        XClearWindow(display, info.info.x11.window);
        XFlush(display);
        return;
    }
    if (info.subsystem != SDL_SYSWM_WAYLAND) {
        return;
    }
    // Recorded before anything can fail, so that LetGoOfBlack still frees the queue when no buffer
    // is made.
    black.display = info.info.wl.display;
    BindShm(black);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    wl_surface* surface = info.info.wl.surface;
    black.buffer = AttachBlackBuffer(surface, black.shm, width, height);
    if (black.buffer != nullptr) {
        wl_surface_commit(surface);
        wl_display_flush(black.display);
    }
}

// Needs SDL's connection still open. The proxies go before the queue they belong to; the reset
// makes a second call do nothing.
void LetGoOfBlack(SdlBlack& black)
{
    if (black.display == nullptr) {
        return;
    }
    if (black.buffer != nullptr) {
        wl_buffer_destroy(black.buffer);
    }
    if (black.shm != nullptr) {
        wl_shm_destroy(black.shm);
    }
    wl_display_flush(black.display);
    wl_event_queue_destroy(black.queue);
    black = {};
}

SDL_Window* CreateOwnWindow(const SaverOptions& options, SdlBlack& black)
{
    AskForDepthStencil();
    SDL_Window* window = SDL_CreateWindow("Dominoes", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                          options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
    // On failure the result is null and `black` stays untouched.
    if (window != nullptr) {
        PaintBlack(window, black);
    }
    return window;
}
