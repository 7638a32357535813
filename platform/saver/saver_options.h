#pragma once

// What the command line asks of the saver window: its mode and the few
// settings the library and the window systems it is shown on need. The
// program reads them (platform/program/command_line.h).

#include <cstdint>
#include <optional>

enum class SaverMode {
    OwnWindow,   // no argument, --window: a window of its own, as hacks do when run by hand
    FullScreen,  // /s: over the whole desktop, closes on input
    Preview,     // /p ID: inside another program's window
    Root,        // --root, --window-id ID: into the window the daemon gives us
    Headless,    // --output FILE: no display, pictures to files
    Idle,        // --idle DURATION: start the full-screen saver when the session is idle
    Configure,   // /c
    Password,    // /a
    Help,
    Version,
};

// The layer of a Wayland desktop that --root draws on: the bottom one lies
// above the wallpaper and beneath the windows; the background one is the
// wallpaper's own (where a compositor stacks a newer surface beneath an
// older one, as sway does, a running wallpaper program hides the saver).
enum class DesktopLayer { Bottom, Background };

inline constexpr int MaxWindowSide = 16384;
inline constexpr int DefaultWidth = 960;    // 16:10
inline constexpr int DefaultHeight = 600;

struct SaverOptions {
    SaverMode mode = SaverMode::OwnWindow;
    std::optional<std::uint32_t> windowId;   // /p ID, --window-id ID; none with --root: XSCREENSAVER_WINDOW or the root
    std::optional<int> frames;               // stop after this many frames
    int width = DefaultWidth;
    int height = DefaultHeight;
    DesktopLayer layer = DesktopLayer::Bottom;   // --root on a Wayland desktop
};
