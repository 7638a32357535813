// The library's window procedure in front of the real saver procedure, on a
// headless window: the closing rules and what closing stops.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless_run.h"
#include "platform/program/command_line.h"

#include "platform/saver/saver_library.h"
#include "world/path.h"

namespace {

// The window the cases draw in, as a headless host keeps it: never destroyed.
HostWindow& window = *new HostWindow{64, 40, PictureTarget{}};

// A host that tells only where the pointer is: at (100, 200).
const SaverHost pointerAt100x200{
    .open = nullptr,
    .descriptors = nullptr,
    .process = nullptr,
    .pointerPosition =
        [](int* x, int* y) {
            *x = 100;
            *y = 200;
        },
    .hideCursor = nullptr,
    .close = nullptr,
};

// A new library with its window, as a new run starts: nothing of the case
// before is left.
void CreateHeadless(SaverMode mode, bool pointerKnownAtCreation = true)
{
    StartSaverLibrary(mode, &pointerAt100x200);
    PicturesOf(window).presentCount = 0;   // as the host's new window counts
    OpenedWindow opened;
    opened.window = &window;
    opened.pointerKnownAtCreation = pointerKnownAtCreation;
    CreateSaverWindow(opened);
}

LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SaverWindowProc(&window, message, wParam, lParam);
}

TEST(LibraryWindowProc, PointerMovesBeyondTheThresholdCloseTheFullScreenSaver)
{
    const struct {
        int x, y;
        bool closes;
    } cases[] = {{100, 200, false}, {104, 200, false}, {96, 204, false}, {104, 196, false},
                 {105, 200, true},  {100, 195, true},  {300, 500, true}};
    for (const auto& c : cases) {
        CreateHeadless(SaverMode::FullScreen);
        Send(WM_MOUSEMOVE, 0, PointParam(c.x, c.y));
        EXPECT_EQ(saver.closing, c.closes) << "pointer at " << c.x << "," << c.y;
        EXPECT_EQ(saver.closePosted, c.closes) << "pointer at " << c.x << "," << c.y;
    }
}

// Where the window system tells the pointer's place only when the pointer
// enters (Wayland), the first position reported is where it first was.
TEST(LibraryWindowProc, WithoutAPlaceAtCreationTheFirstMoveSetsTheReference)
{
    const struct {
        int x, y;
        bool closes;
    } moves[] = {{300, 200, false}, {304, 196, false}, {296, 204, false}, {300, 205, true}};
    CreateHeadless(SaverMode::FullScreen, false);
    for (const auto& move : moves) {
        saver.closing = false;
        saver.closePosted = false;
        Send(WM_MOUSEMOVE, 0, PointParam(move.x, move.y));
        EXPECT_EQ(saver.closing, move.closes) << "pointer at " << move.x << "," << move.y;
    }
}

TEST(LibraryWindowProc, OnlyTheFullScreenSaverClosesOnInput)
{
    const SaverMode modes[] = {SaverMode::FullScreen, SaverMode::Preview, SaverMode::Root, SaverMode::OwnWindow};
    const UINT inputs[] = {WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    for (SaverMode mode : modes) {
        for (UINT input : inputs) {
            CreateHeadless(mode);
            Send(input, 'x');
            EXPECT_EQ(saver.closing, mode == SaverMode::FullScreen)
                << "mode " << static_cast<int>(mode) << ", message 0x" << std::hex << input;
        }
    }
}

TEST(LibraryWindowProc, ClosingStopsFramesAndDestructionEndsTheLoop)
{
    CreateHeadless(SaverMode::FullScreen);
    ASSERT_NE(NextTimer(), nullptr) << "the saver started no timer";
    Send(WM_TIMER, 1);
    const std::uint64_t frames = PicturesOf(window).presentCount;
    const int steps = path.stepCount;
    EXPECT_EQ(frames, 1u);

    Send(WM_KEYDOWN, ' ');
    EXPECT_TRUE(saver.closing);
    EXPECT_EQ(Send(WM_TIMER, 1), 0);
    EXPECT_EQ(PicturesOf(window).presentCount, frames) << "a frame was drawn while closing";
    EXPECT_EQ(path.stepCount, steps);

    Send(WM_CLOSE);
    EXPECT_TRUE(saver.quitPosted) << "destruction did not end the message loop";
    EXPECT_FALSE(saver.windowExists);
    EXPECT_EQ(NextTimer(), nullptr) << "a timer outlived its window";
}

// --frames takes up to INT_MAX; the run's frame count must step past it
// (the sanitized build traps a signed overflow). The frames before the last
// two are skipped, not drawn.
TEST(HeadlessRun, TheLongestRunWritesItsLastFramesAndEnds)
{
    std::string folder = (std::filesystem::temp_directory_path() / "dominoes-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string frames = std::to_string(INT_MAX);
    const std::string output = folder + "/%d.png";
    const ParseResult parsed = ParseCommandLine({"--frames", frames, "--size", "32x20", "--output", output});
    ASSERT_EQ(parsed.failure.line, "");
    EXPECT_EQ(RunHeadless(parsed.options, parsed.output, 0, INT_MAX - 1).status, 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{std::to_string(INT_MAX - 1) + ".png", frames + ".png"}));
    std::filesystem::remove_all(folder);
}

}  // namespace
