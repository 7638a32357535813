#pragma once

// A black picture for a Wayland surface before its first frame (the Wayland
// host's surfaces, SDL's window on Wayland): zeroed shared memory
// (XRGB8888), never written, so that a surface is black from its first
// commit.

struct wl_buffer;
struct wl_shm;

// A width x height black buffer, or null (no memory, or too large a size).
wl_buffer* BlackBuffer(wl_shm* shm, int width, int height);
