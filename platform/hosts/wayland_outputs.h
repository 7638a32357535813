#pragma once

// The outputs of a Wayland desktop as SDL's wayland driver knows them, each
// with an identity that lasts while it is plugged in (its wl_output), so that
// a host can tell an output that came, went or changed its mode or scale from
// one that stayed as it was. Shared by the hosts that cover every output.

#include <SDL.h>

#include <vector>

struct WaylandOutput {
    const void* id = nullptr;   // its wl_output
    int display = 0;            // SDL's display index, for placing a window on it
    SDL_Rect bounds{};          // on the desktop, in logical (scaled) coordinates
    int scale = 1;              // its pixels per logical unit
};

// Reads the outputs SDL knows now into `outputs`, reusing its storage; those
// without a size yet are left out.
void ReadWaylandOutputs(std::vector<WaylandOutput>& outputs);

// The desktop: the smallest rectangle that holds every output (empty for none).
SDL_Rect DesktopOf(const std::vector<WaylandOutput>& outputs);

// The output with this identity, or null.
const WaylandOutput* FindWaylandOutput(const std::vector<WaylandOutput>& outputs, const void* id);
