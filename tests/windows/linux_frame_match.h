#pragma once

// A screenshot of the Windows build against the Linux build's headless frames.

#include "x_server.h"

// Pixels count as differing when a channel is more than 2 off, as in the
// other picture tests; a frame matches when at most 0.5% of them differ.
constexpr double MaxDifferingShare = 0.005;
// The frames a capture may show: the first comes about 0.3 s after launch
// and 100 follow a second.
constexpr int ReferenceFrames = 400;

struct Match {
    int frame = 0;
    double share = 1.0;   // of the pixels differing
};

// Which frame a picture shows is not known: the best of the Linux build's
// frames 1 to ReferenceFrames, drawn at the picture's size.
Match BestLinuxFrame(const Screenshot& shot);
// The same with the frames drawn at another size, the shot showing their
// top-left part (a window larger than what shows of it).
Match BestLinuxFrame(const Screenshot& shot, int frameWidth, int frameHeight);
