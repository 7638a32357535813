#pragma once

// What stands behind a HWND here: the contract between a host and the
// graphics layer. The host that made the window owns it and keeps its size
// current; the layer reads the target to make its context and show frames.

#include <variant>

#include "platform/window/picture_target.h"
#include "platform/window/sdl_target.h"
#include "platform/window/surface_target.h"

// One kind of target per host: the X11 and SDL hosts draw on an SDL window,
// the Wayland host on surfaces of its own, a run without a display into
// pictures (the default, so a window made by hand is a headless one).
using WindowTarget = std::variant<PictureTarget, SdlTarget, SurfaceTarget>;

struct HostWindow {
    // Client size in pixels, kept current by the host: for an on-screen window
    // from the window system's notices (SDL's for its own windows, the
    // host's own for foreign ones, whose size SDL does not follow). The
    // graphics layer stretches the picture to it.
    int width = 0;
    int height = 0;
    WindowTarget target;
};

// The window's pictures; the window must be a headless one.
inline PictureTarget& PicturesOf(HostWindow& window)
{
    return std::get<PictureTarget>(window.target);
}
inline const PictureTarget& PicturesOf(const HostWindow& window)
{
    return std::get<PictureTarget>(window.target);
}
