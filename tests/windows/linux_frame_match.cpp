/*
 * Finds the frame of the Linux build that a screenshot resembles most. BestLinuxFrame runs the
 * Linux program once to write its frames as numbered PNG files, compares each with the shot
 * through DifferingShare and keeps the lowest share. A failed run is reported through GoogleTest,
 * so it belongs inside a test.
 */
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include "linux_frame_match.h"

#include <cstdlib>
#include <string>

#include "rgb_png.h"

namespace {

// Per channel: a difference of 2 still passes, 3 makes the pixel differ.
constexpr int ColourTolerance = 2;

// Over the shot's size, against the picture's top-left part.
double DifferingShare(const Screenshot& shot, const RgbPicture& picture)
{
    if (picture.width < shot.width || picture.height < shot.height) {
        // A picture that does not cover the shot gets the worst share, which is never below the
        // starting 1.0 and so never chosen.
        return 1.0;
    }
    std::size_t differing = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t pixel = shot.pixels[std::size_t(y) * shot.width + x];
            const int channels[3] = {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
            // Three bytes a pixel, with the picture's own width as the row length, since it may be
            // wider than the shot.
            const std::size_t at = 3 * (std::size_t(y) * picture.width + x);
            bool differs = false;
            for (std::size_t c = 0; c < 3; ++c) {
                differs = differs || std::abs(channels[c] - int(picture.rgb[at + c])) > ColourTolerance;
            }
            differing += differs;
        }
    }
    return double(differing) / double(shot.pixels.size());
}

}  // namespace

Match BestLinuxFrame(const Screenshot& shot)
{
    return BestLinuxFrame(shot, shot.width, shot.height);
}

Match BestLinuxFrame(const Screenshot& shot, int frameWidth, int frameHeight)
{
    Match best;
    const std::string folder = MakeTempFolder();
    const CommandResult run = Execute({DOMINOES_PROGRAM, "--frames", std::to_string(ReferenceFrames), "--size",
                                       std::to_string(frameWidth) + "x" + std::to_string(frameHeight), "--output",
                                       folder + "/%d.png"},
                                      {"DISPLAY"}, 240.0);
    EXPECT_EQ(run.status, 0) << run.err;
    // After a failed run nothing is compared, and the result stays frame 0 with share 1.0.
    for (int frame = 1; run.status == 0 && frame <= ReferenceFrames; ++frame) {
        const double share = DifferingShare(shot, ReadRgbPng(folder + "/" + std::to_string(frame) + ".png"));
        // Strictly less, so the earliest of equally good frames wins.
        if (share < best.share) {
            best = {frame, share};
        }
    }
    RemoveTree(folder);
    return best;
}
