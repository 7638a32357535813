#pragma once

// What stands behind a HWND here: the saver host's window. The host fills it;
// the graphics layer reads it to make a swap chain on it.

#include <cstdint>
#include <vector>

struct SDL_Window;

struct HostWindow {
    // The on-screen window, the saver's own or a foreign one (preview, root);
    // null for a headless run.
    SDL_Window* sdl = nullptr;

    // Client size in pixels, kept current by the host: for an on-screen window
    // from the window system's notices (SDL's for its own windows, the
    // host's own for foreign ones, whose size SDL does not follow). The
    // graphics layer stretches the picture to it.
    int width = 0;
    int height = 0;

    // Headless only: Present copies the finished picture here, RGBA8, rows
    // top-down, width * height * 4 bytes (the buffer is sized once).
    std::vector<std::uint8_t> presentedPixels;
    std::uint64_t presentCount = 0;
};
