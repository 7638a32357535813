/*
 * Lists SDL's displays as outputs, and answers two questions about such a list: the rectangle
 * around it and which entry has a given identity.
 */
#include "platform/hosts/wayland_outputs.h"

void ReadWaylandOutputs(std::vector<WaylandOutput>& outputs)
{
    outputs.clear();
    // An error is negative and leaves the list empty.
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        WaylandOutput output;
        SDL_DisplayMode mode{};
        // SDL's wayland driver keeps the output's wl_output with its modes.
        if (SDL_GetDisplayBounds(i, &output.bounds) != 0 || output.bounds.w <= 0 || output.bounds.h <= 0 ||
            SDL_GetDesktopDisplayMode(i, &mode) != 0) {
            continue;
        }
        output.id = mode.driverdata;
        // Skipped displays make this differ from the position in the list.
        output.display = i;
        // A scaled output lists its native mode first, the largest.
        SDL_DisplayMode native{};
        if (SDL_GetDisplayMode(i, 0, &native) == 0 && native.w > output.bounds.w) {
            // Rounded to the nearest whole: 3840 over 2560 gives 2, 2560 over 2048 gives 1.
            output.scale = (native.w + output.bounds.w / 2) / output.bounds.w;
        }
        outputs.push_back(output);
    }
}

SDL_Rect DesktopOf(const std::vector<WaylandOutput>& outputs)
{
    SDL_Rect desktop{};
    for (const WaylandOutput& output : outputs) {
        // SDL ignores an empty rectangle, so the starting one does not pull in the origin.
        SDL_UnionRect(&desktop, &output.bounds, &desktop);
    }
    return desktop;
}

const WaylandOutput* FindWaylandOutput(const std::vector<WaylandOutput>& outputs, const void* id)
{
    for (const WaylandOutput& output : outputs) {
        if (output.id == id) {
            // Points into the list, so it lasts only until the list changes.
            return &output;
        }
    }
    return nullptr;
}
