#pragma once

// A black picture for a Wayland surface before its first frame (the Wayland
// host's surfaces, SDL's window on Wayland): zeroed shared memory
// (XRGB8888), never written, so that a surface is black from its first
// commit, and a saver whose graphics failed keeps it blank.

struct wl_buffer;
struct wl_shm;
struct wl_surface;

// A width x height black buffer, or null (no memory, or too large a size).
wl_buffer* BlackBuffer(wl_shm* shm, int width, int height);

// A width x height black buffer attached to the surface and the whole
// surface damaged, shown from its next commit; the buffer (the caller's to
// destroy once a frame has replaced it), or null.
wl_buffer* AttachBlackBuffer(wl_surface* surface, wl_shm* shm, int width, int height);
