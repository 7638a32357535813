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

    // Client size: of a headless window always; of an on-screen one as last seen.
    int width = 0;
    int height = 0;

    // Headless only: Present copies the finished picture here, RGBA8, rows
    // top-down, width * height * 4 bytes (the buffer is sized once).
    std::vector<std::uint8_t> presentedPixels;
    std::uint64_t presentCount = 0;
};
