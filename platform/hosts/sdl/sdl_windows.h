#pragma once

// The saver's SDL windows, as both SDL hosts make them: GL with a
// depth-stencil buffer of their own, black until the first frame, and the
// window of its own.

struct SDL_Window;
struct SaverOptions;
struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_shm;

// Every GL window SDL makes from now on, and every foreign one it adopts,
// gets a depth-stencil buffer of its own: such a window is drawn in
// directly, rather than each frame being copied onto it.
void AskForDepthStencil();

// What keeps a window black until its first frame: on X11 the window's
// background (nothing to keep); on Wayland a buffer of shared memory, bound
// on SDL's connection through a queue of our own, so that none of it runs
// inside SDL's event handling.
struct SdlBlack {
    wl_display* display = nullptr;   // SDL's connection, once painted on Wayland
    wl_event_queue* queue = nullptr;
    wl_shm* shm = nullptr;
    wl_buffer* buffer = nullptr;
};

// Paints the window black, so that a saver whose graphics failed keeps it
// blank rather than showing what was under it (X11) or nothing (Wayland).
void PaintBlack(SDL_Window* window, SdlBlack& black);

// Lets go of the black buffer; only while the connection still works.
void LetGoOfBlack(SdlBlack& black);

// The window of its own: options.width x options.height, centred, drawn in
// its output's own pixels where the window system scales, painted black.
// Null if SDL cannot make it (SDL_GetError says why).
SDL_Window* CreateOwnWindow(const SaverOptions& options, SdlBlack& black);
