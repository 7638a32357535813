// The still picture the README opens with is what the program draws for that
// frame today: drawn again with the settings of docs/pictures.conf and
// compared pixel by pixel (scripts/pictures.sh makes it anew after a change
// to the picture).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "rgb_png.h"

namespace {

// llvmpipe draws the same bytes every time. Another processor may give it
// other instructions, and an edge pixel another shade: each colour may be 2
// off, and one pixel in 10,000 may differ by more. A domino moved, missing or
// coloured differently changes thousands.
constexpr int ColourTolerance = 2;
constexpr double MaxShareBeyondTolerance = 0.0001;

TEST(ReadmePicture, IsWhatTheProgramDrawsForItsFrame)
{
    const std::string folder = MakeTempFolder();
    const std::string drawn = folder + "/drawn.png";
    const CommandResult run = Execute(
        {DOMINOES_PROGRAM, "--frames", STILL_FRAME, "--size", STILL_SIZE, "--output", drawn}, {"DISPLAY"}, 240.0);
    ASSERT_EQ(run.status, 0) << run.err;

    const RgbPicture expected = ReadRgbPng(README_STILL);
    const RgbPicture actual = ReadRgbPng(drawn);
    RemoveTree(folder);
    ASSERT_FALSE(expected.rgb.empty()) << "cannot read " << README_STILL;
    ASSERT_FALSE(actual.rgb.empty()) << "the program's picture cannot be read";
    ASSERT_EQ(expected.width, actual.width) << "docs/pictures.conf and the README's picture disagree on the size";
    ASSERT_EQ(expected.height, actual.height) << "docs/pictures.conf and the README's picture disagree on the size";

    long beyond = 0;
    int largest = 0;
    for (std::size_t i = 0; i < actual.rgb.size(); i += 3) {
        int difference = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            difference = std::max(difference, std::abs(int(expected.rgb[i + c]) - int(actual.rgb[i + c])));
        }
        largest = std::max(largest, difference);
        beyond += difference > ColourTolerance;
    }
    const double pixels = double(actual.width) * actual.height;
    std::printf("README picture: %ld of %.0f pixels differ by more than %d; the largest difference is %d\n", beyond,
                pixels, ColourTolerance, largest);
    EXPECT_LE(beyond / pixels, MaxShareBeyondTolerance)
        << "docs/dominoes.png is no longer what the program draws for frame " << STILL_FRAME
        << ": run scripts/pictures.sh";
}

}  // namespace
