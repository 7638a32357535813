#pragma once

// The page's URL parameters. They come from whoever wrote the link, so they
// are checked like a command line: anything but a plain count is refused with
// a message that names the problem.

#include <string>

struct PageOptions {
    // Stop after this frame and keep it on screen (1 = the first frame, as the
    // desktop's --frames); 0 runs on.
    int frames = 0;
};

// `framesParam` is the value of `frames` in the page's query, or null when the
// query has none. Returns false and sets `error` for a value that is not a
// whole number from 1 to MaxFrames.
bool ParsePageOptions(const char* framesParam, PageOptions& options, std::string& error);

// The step count must stay a signed 32-bit number after the 2000-step pre-roll.
inline constexpr int MaxFrames = 2147483647 - 2000;
