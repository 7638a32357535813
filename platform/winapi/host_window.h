#pragma once

// What stands behind a HWND here: the saver host's window. The host fills it;
// the graphics layer reads it to make a swap chain on it.

#include <cstdint>
#include <vector>

struct SDL_Window;

// One output's part of a saver window that the window system lets cover one
// output at a time (Wayland): a full-screen SDL window showing the rectangle
// x, y, width x height of the saver window's client area.
struct HostWindowPart {
    SDL_Window* sdl = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct HostWindow {
    // The on-screen window, the saver's own or a foreign one (preview, root);
    // null for a headless run. Of a window in parts, the first part's.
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

    // A full-screen window over several outputs, one SDL window each; empty
    // for a window that is one SDL window. The client size is then the
    // union of the parts, kept in width and height.
    std::vector<HostWindowPart> parts;
};
