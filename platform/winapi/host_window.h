#pragma once

// What stands behind a HWND here: the saver host's window. The host fills it;
// the graphics layer reads it to make a swap chain on it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Window;

// One output's part of a saver window made of Wayland surfaces of the host's
// own (the layer shell), drawn through EGL: the rectangle x, y, width x height
// of the client area, shown on a surface of pixelWidth x pixelHeight device
// pixels.
struct HostSurfacePart {
    std::uint64_t id = 0;            // never reused: a part that comes back is a new one
    void* nativeWindow = nullptr;    // the EGL native window (wl_egl_window*), the host's
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool frameWanted = true;         // the output is ready for a new frame on it
};

// Such a window as a whole. The host decides when its parts want frames: a
// Present with a sync interval first calls waitForFrame (back when a part
// wants one, when the display needs attention, or after a while when none
// does), then shows only the parts that want a frame, calling beforeSwap
// for each just before its buffer is swapped in.
struct HostSurfaces {
    void* nativeDisplay = nullptr;   // the EGL native display (wl_display*); null: not such a window
    std::vector<HostSurfacePart> parts{};
    std::uint64_t changes = 0;       // counts the changes to the list of parts
    void* host = nullptr;
    void (*waitForFrame)(void* host) = nullptr;
    void (*beforeSwap)(void* host, std::size_t part) = nullptr;
};

// A picture read back for the host: RGBA8, width * 4 bytes a row, the bottom
// row first (as GL keeps it), in the memory the host gave for it or, if it
// gave none, in memory valid only during the call that hands it over.
struct PresentedPicture {
    const std::uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t present = 0;   // the window's presentCount after its Present
};

// The pictures a headless host wants. The host sets `next` before the tick
// whose picture it wants; that Present reads the picture back and hands it
// over before it returns, on the drawing thread. Nothing is read back for a
// Present nobody asked for. With `later`, the picture (into the host's
// memory) may be read on another thread while the next frames are drawn, and
// is handed over at a later Present, still on the drawing thread and in
// order; any other Present hands over every picture before it returns.
struct PictureRequests {
    bool next = false;   // read back the next Present; cleared by it
    // How many of the host's pictures may still be in reading once a Present
    // returns (at most the memory it can give, less one for its own use).
    int later = 0;
    // Memory for the picture, width * height * 4 bytes, which it is read
    // straight into; null from it when the host can take no picture now
    // (nothing is read or handed over then). Without it, the picture is read
    // into the layer's own memory.
    std::uint8_t* (*destination)(void* host) = nullptr;
    void (*receive)(void* host, const PresentedPicture& picture) = nullptr;
    void* host = nullptr;
    // Filled in by the layer when it first reads a picture later: waits
    // until none is in reading and drops those not handed over. The host
    // calls it, on the drawing thread, before the memory it gave goes.
    void (*dropInReading)(void* layer) = nullptr;
    void* layer = nullptr;
};

// GL on an SDL window, for the graphics layer: the calls come with the
// window from whoever made it (the SDL hosts' SdlWindowGl), so that the layer
// links no SDL and a program that shows no window loads none.
struct WindowGl {
    // A core-profile context of the given version on the window, made
    // current; null if there is none (lastError says why).
    void* (*createContext)(SDL_Window* window, int major, int minor) = nullptr;
    const char* (*lastError)() = nullptr;
    // False once the host has shut the window system down: the context's
    // calls must not run then, and its memory goes with the process.
    bool (*usable)() = nullptr;
    void (*setSwapInterval)(int interval) = nullptr;
    void (*swap)(SDL_Window* window) = nullptr;
    // Makes the context current on the window if it is not; false if it cannot.
    bool (*makeCurrent)(SDL_Window* window, void* context) = nullptr;
    // Makes the context not current if it is, and deletes it.
    void (*deleteContext)(SDL_Window* window, void* context) = nullptr;
};

struct HostWindow {
    // The on-screen SDL window, the saver's own or a foreign one (preview,
    // root); null for a headless run or a window of the host's own surfaces.
    SDL_Window* sdl = nullptr;
    // GL on it: set with it.
    const WindowGl* gl = nullptr;

    // Client size in pixels, kept current by the host: for an on-screen window
    // from the window system's notices (SDL's for its own windows, the
    // host's own for foreign ones, whose size SDL does not follow). The
    // graphics layer stretches the picture to it.
    int width = 0;
    int height = 0;

    // Headless only. Without `pictures`, every Present copies the finished
    // picture here, RGBA8, rows top-down, width * height * 4 bytes (the
    // buffer is sized once).
    std::vector<std::uint8_t> presentedPixels;
    std::uint64_t presentCount = 0;

    // Headless only: a host that writes some of the pictures asks for them
    // here instead, and only those are read back.
    PictureRequests* pictures = nullptr;

    // A window of the host's own Wayland surfaces, drawn through EGL rather
    // than SDL (sdl is then null): the Wayland host's, full screen or a
    // layer of the desktop, one part per output.
    HostSurfaces surfaces{};
};
