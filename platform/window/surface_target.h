#pragma once

// A window of the host's own Wayland surfaces, full screen or a layer of the
// desktop, one part per output, drawn through EGL.

#include <cstddef>
#include <cstdint>
#include <vector>

// One output's part of the window: the rectangle x, y, width x height of the
// client area, shown on a surface of pixelWidth x pixelHeight device pixels.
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

// The window as a whole. The host decides when its parts want frames: a
// Present with a sync interval first calls waitForFrame (back when a part
// wants one, when the display needs attention, or after a while when none
// does), then shows only the parts that want a frame, calling beforeSwap
// for each just before its buffer is swapped in.
struct SurfaceTarget {
    void* nativeDisplay = nullptr;   // the EGL native display (wl_display*)
    std::vector<HostSurfacePart> parts{};
    std::uint64_t changes = 0;       // counts the changes to the list of parts
    void* host = nullptr;
    void (*waitForFrame)(void* host) = nullptr;
    void (*beforeSwap)(void* host, std::size_t part) = nullptr;
};
