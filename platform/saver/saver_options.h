#pragma once

// What the command line asks the saver to do. Parsed without touching the
// display or the file system; what needs them (window ids, the output folder)
// is checked by the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/output_pattern.h"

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
    std::optional<std::uint32_t> windowId;   // /p ID, --window-id ID
    bool windowFromEnvironment = false;      // --root without --window-id: XSCREENSAVER_WINDOW or the root
    std::optional<int> frames;               // stop after this many frames
    int width = DefaultWidth;
    int height = DefaultHeight;
    bool sizeGiven = false;
    OutputPattern output;                    // Headless only
    unsigned idleSeconds = 0;                // Idle only
    DesktopLayer layer = DesktopLayer::Bottom;   // --root on a Wayland desktop
    bool layerGiven = false;
};

struct ParseResult {
    SaverOptions options;
    std::string error;   // empty on success; one line naming the problem
};

ParseResult ParseCommandLine(const std::vector<std::string_view>& args);

// Decimal or 0x-hex, 1 to 2^32-1, nothing else.
std::optional<std::uint32_t> ParseWindowId(std::string_view text);
// A window id as messages show it: 0x-hex, as X's own tools print it.
std::string HexWindowId(unsigned long id);
// "WxH", each side 1 to MaxWindowSide.
bool ParseSize(std::string_view text, int& width, int& height);
