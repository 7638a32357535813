// The Windows build under Wine on a private Xvfb: the command line as Screen
// Saver Settings uses it, the windows the library makes, closing on input.

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "linux_frame_match.h"
#include "prefix_snapshot.h"
#include "wine_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

constexpr int Width = 640;
constexpr int Height = 400;
// Wine takes a few seconds to start on a loaded machine.
constexpr double StartSeconds = 60.0;

const std::string Saver = WindowsProgram("dominoes.scr");

// Top-level windows on the screen (Wine keeps some of its own unmapped).
int ShownWindows(Display* display)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int shown = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            // Viewable means mapped along with its ancestors, which leaves out the unmapped
            // windows.
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                ++shown;
            }
        }
        XFree(children);
    }
    return shown;
}

// Each test gets an X server of its own, so windows and pixels left by one test cannot reach the
// next. The programs are kept in members so that TearDown can stop them even when an assertion
// ends the test early.
class WineSaver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartXServer(x, Width, Height)) << "Xvfb did not start";
    }

    void TearDown() override
    {
        // A pid above 0 marks a program that was started. They are stopped before the X server,
        // whose clients they are.
        for (ChildProcess* child : {&saver, &host}) {
            if (child->pid > 0) {
                Stop(*child);
            }
        }
        StopXServer(x);
    }

    // The full-screen saver, once it draws.
    void StartFullScreen()
    {
        saver = StartWine(x.name, Saver, {"/s"});
        const double start = NowSeconds();
        ASSERT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), StartSeconds))
            << "no picture: " << ReadFile(saver.stderrPath);
        PrintSeconds("/s: launch to picture", SecondsSince(start));
    }

    // Runs a request that should end by itself, watching that it shows no
    // window; its status, and what it said.
    std::optional<int> RunWithoutWindow(const std::vector<std::string>& args, int& mostShown, std::string& said)
    {
        // Windows already on the screen are subtracted, so only those that come during the run are
        // counted.
        const int before = ShownWindows(x.display);
        ChildProcess child = StartWine(x.name, Saver, args);
        mostShown = 0;
        std::optional<int> status;
        const double start = NowSeconds();
        // Waiting up to 0.05 seconds for the exit also paces the window count. If the program is
        // still running after StartSeconds the status stays empty, which equals no expected number
        // and so fails the caller's check.
        while (!(status = WaitForExit(child, 0.05)) && SecondsSince(start) < StartSeconds) {
            mostShown = std::max(mostShown, ShownWindows(x.display) - before);
        }
        said = SaverLines(ReadFile(child.stderrPath));
        Stop(child);
        return status;
    }

    XServer x;
    ChildProcess saver;
    ChildProcess host;
};

TEST_F(WineSaver, FullScreenShowsTheLinuxPictureOfItsFrameOverTheWholeDesktop)
{
    StartFullScreen();
    // Captured before the key press, because the key ends the saver and its picture with it.
    const Screenshot shot = Capture(x.display, DefaultRootWindow(x.display));
    PressKey(x.display, XK_space);
    EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0);
    ASSERT_EQ(shot.width, Width);
    ASSERT_EQ(shot.height, Height);

    // Which frame was on the screen at the capture is not known, so the closest of the reference
    // frames is taken and the share of pixels that differ is judged.
    const Match best = BestLinuxFrame(shot);
    std::printf("/s: the screen is Linux's frame %d but for %.3f%% of its pixels\n", best.frame, 100.0 * best.share);
    EXPECT_LE(best.share, MaxDifferingShare) << "no Linux frame of 1 to " << ReferenceFrames
                                             << " is the screen's picture";
}

TEST_F(WineSaver, FailedSetUpRunsBlackAndEndsOnInput)
{
    saver = StartWine(x.name, WindowsProgram("dominoes-no-vs.scr"), {"/s"});
    // Its window comes (Wine shows it as a window of the screen's size) and stays black.
    bool shown = false;
    for (const double start = NowSeconds(); !shown && SecondsSince(start) < StartSeconds; Pause(50ms)) {
        shown = ShownWindows(x.display) > 0;
        // Stops the test as soon as the saver exits, whatever its status, rather than waiting out
        // the full minute for a window.
        ASSERT_FALSE(WaitForExit(saver, 0.0)) << ReadFile(saver.stderrPath);
    }
    ASSERT_TRUE(shown) << "no saver window";
    // The screen is black at first anyway, so a second must pass before blackness says that
    // nothing is being drawn.
    Pause(1s);
    EXPECT_EQ(NonBlackPixels(x.display, DefaultRootWindow(x.display)), 0);
    EXPECT_FALSE(WaitForExit(saver, 0.0)) << "it ended by itself: " << ReadFile(saver.stderrPath);
    PressKey(x.display, XK_space);
    EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0) << ReadFile(saver.stderrPath);
}

// One way to end the saver. The centre is where the test put the pointer, so that a move can be
// given relative to it; lambdas without captures convert to the plain function pointer.
struct Input {
    const char* name;
    void (*give)(Display*, int centreX, int centreY);
};

TEST_F(WineSaver, FullScreenEndsWithStatusZeroOnAKeyAClickOrAMove)
{
    const Input inputs[] = {
        {"a key", [](Display* d, int, int) { PressKey(d, XK_space); }},
        {"a click", [](Display* d, int, int) { ClickButton(d, 1); }},
        {"an 80-pixel move", [](Display* d, int cx, int cy) { MovePointer(d, cx + 80, cy); }},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        // Puts the pointer at a known place before the saver starts: the 80-pixel move goes from
        // (320, 200) to (400, 200), whatever the round before did.
        MovePointer(x.display, Width / 2, Height / 2);
        StartFullScreen();
        Pause(500ms);
        const double start = NowSeconds();
        input.give(x.display, Width / 2, Height / 2);
        EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0) << ReadFile(saver.stderrPath);
        PrintSeconds(std::string("/s: ended after ") + input.name, SecondsSince(start));
        // The next round assigns a new process to `saver`, and TearDown would stop only that last
        // one.
        Stop(saver);
    }
}

TEST_F(WineSaver, FullScreenStaysThroughATwoPixelMove)
{
    MovePointer(x.display, Width / 2, Height / 2);
    StartFullScreen();
    Pause(500ms);
    MovePointer(x.display, Width / 2 + 2, Height / 2 + 2);
    // An empty result means the saver is still running after 2 seconds.
    EXPECT_FALSE(WaitForExit(saver, 2.0)) << "a 2-pixel move ended the saver";
    // The key shows that the saver was still listening, so it did not stay merely because input no
    // longer reached it.
    PressKey(x.display, XK_space);
    EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0);
}

// The preview host's window, as preview_host.cpp places it.
constexpr int HostX = 40, HostY = 30, HostWidth = 320, HostHeight = 240;

TEST_F(WineSaver, PreviewDrawsInItsHostWindowIgnoresInputAndEndsWithIt)
{
    const std::string folder = MakeTempFolder();
    const std::string handleFile = folder + "/handle";
    const std::string stopFile = folder + "/stop";
    // Z: is Wine's drive for the Unix root, so both sides name the same stop file. It does not
    // exist yet: the host checks for it every 50 ms and closes its window once it is there.
    host = StartWine(x.name, WindowsProgram("preview_host.exe"), {"Z:" + stopFile}, handleFile);
    std::string handle;
    // The file stays empty until the host has made its window and flushed the handle.
    for (const double start = NowSeconds(); handle.empty() && SecondsSince(start) < StartSeconds;) {
        handle = ReadFile(handleFile);
        Pause(50ms);
    }
    ASSERT_FALSE(handle.empty()) << "the preview host printed no window: " << ReadFile(host.stderrPath);
    // Drops the line end, so that /p gets the digits alone.
    while (!handle.empty() && (handle.back() == '\n' || handle.back() == '\r')) {
        handle.pop_back();
    }

    saver = StartWine(x.name, Saver, {"/p", handle});
    // Inside the host's window, and there only: the screen around it stays black.
    Screenshot shot;
    for (const double start = NowSeconds(); SecondsSince(start) < StartSeconds; Pause(100ms)) {
        shot = Capture(x.display, DefaultRootWindow(x.display));
        // The host paints itself white, so pixels that are merely not black would prove nothing;
        // colour shows that the saver has drawn. If none comes in time, the last capture goes on
        // to the checks below.
        if (ColouredPixels(Crop(shot, HostX, HostY, HostWidth, HostHeight)) > 100) {
            break;
        }
    }
    long outside = 0;
    for (int y = 0; y < Height; ++y) {
        for (int px = 0; px < Width; ++px) {
            const bool inside = px >= HostX && px < HostX + HostWidth && y >= HostY && y < HostY + HostHeight;
            // Adds 1 for each pixel that is not black outside columns 40 to 359 and rows 30 to
            // 269.
            outside += !inside && shot.pixels[static_cast<std::size_t>(y) * Width + px] != 0;
        }
    }
    EXPECT_EQ(outside, 0) << "the preview draws outside its host's window";
    // The picture must match frames drawn at 320 by 240, not a cut from a full-screen one.
    const Match best = BestLinuxFrame(Crop(shot, HostX, HostY, HostWidth, HostHeight));
    std::printf("/p: the host's window shows Linux's frame %d but for %.3f%% of its pixels\n", best.frame,
                100.0 * best.share);
    EXPECT_LE(best.share, MaxDifferingShare) << "the preview is not the saver's picture at its host's size";

    PressKey(x.display, XK_space);
    // Moves to (140, 130), inside the host's window, so the click lands on the preview.
    MovePointer(x.display, HostX + 100, HostY + 100);
    ClickButton(x.display, 1);
    EXPECT_FALSE(WaitForExit(saver, 1.5)) << "input ended the preview";

    const double start = NowSeconds();
    // An empty file is enough, since the host only asks whether it exists. Its window is then
    // destroyed, and both programs must end with status 0.
    std::FILE* stop = std::fopen(stopFile.c_str(), "w");
    ASSERT_NE(stop, nullptr);
    std::fclose(stop);
    EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0) << "the preview outlived its host's window";
    PrintSeconds("/p: ended after its host's window", SecondsSince(start));
    EXPECT_EQ(WaitForExit(host, StuckSeconds), 0);
    RemoveTree(folder);
}

TEST_F(WineSaver, ConfigureAndChangePasswordEndAtOnceShowingNothing)
{
    // The empty list is a start without arguments, which must act like /c. A handle given along
    // with the request must change nothing either.
    const std::vector<std::vector<std::string>> requests = {{}, {"/c"}, {"-C"}, {"/c:65540"}, {"/a"}, {"/A", "65540"}};
    for (const auto& args : requests) {
        const std::string shown = args.empty() ? "(none)" : args[0];
        SCOPED_TRACE(shown);
        int windows = 0;
        std::string said;
        EXPECT_EQ(RunWithoutWindow(args, windows, said), 0) << said;
        EXPECT_EQ(windows, 0) << "a window was shown";
        // Only lines with our own prefix are compared, so messages from Wine do not fail the test.
        EXPECT_EQ(said, "");
        EXPECT_EQ(NonBlackPixels(x.display, DefaultRootWindow(x.display)), 0);
    }
}

TEST_F(WineSaver, ChangePasswordChangesNothingInThePrefix)
{
    // Wine's own start on this display first (its display settings, its
    // services), by a program that touches nothing; then the prefix as its
    // server leaves it.
    ChildProcess baseline = StartWine(x.name, WindowsProgram("monitor_report.exe"), {});
    ASSERT_EQ(WaitForExit(baseline, StartSeconds), 0) << ReadFile(baseline.stderrPath);
    Stop(baseline);
    // The registry reaches its files when the server ends; a snapshot taken sooner could miss
    // changes or blame them on the next run.
    ASSERT_TRUE(WaitForWineServerEnd(StartSeconds));
    PrefixSnapshot before = SnapshotPrefix(WINE_PREFIX);
    // Without the registry files, the comparison below could pass having compared no registry at
    // all.
    ASSERT_TRUE(before.contains("user.reg") && before.contains("system.reg")) << "no registry in " WINE_PREFIX;

    // The first element spells out its type because a range-for cannot deduce one from bare
    // braces.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/a"}, {"/A", "65540"}}) {
        SCOPED_TRACE(args[0]);
        ChildProcess child = StartWine(x.name, Saver, args);
        EXPECT_EQ(WaitForExit(child, StartSeconds), 0) << ReadFile(child.stderrPath);
        Stop(child);
        ASSERT_TRUE(WaitForWineServerEnd(StartSeconds));
        const PrefixSnapshot after = SnapshotPrefix(WINE_PREFIX);
        EXPECT_EQ(SnapshotDifferences(before, after), "");
        // Each run is compared with the state the run before left, so a change is reported only
        // for the arguments that made it.
        before = after;
    }
}

TEST_F(WineSaver, BadCommandLinesEndWithOneLineAndNoWindow)
{
    // 123456789 reads as a valid number and is refused only because no such window exists; the
    // other lines already fail as text. Each expected text is the whole of our output, so a second
    // line of ours would fail the case.
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"/p"}, "dominoes: /p needs the preview window's handle\n"},
        {{"/p", "0"}, "dominoes: '0' is not a window handle\n"},
        {{"/p", "123456789"}, "dominoes: /p: 123456789 is no window\n"},
        {{"/p:"}, "dominoes: '/p:' names no window\n"},
        {{"/x"}, "dominoes: unknown option '/x' (expected /s, /p HWND, /c or /a)\n"},
        {{"/s", "now"}, "dominoes: unexpected argument 'now'\n"},
        {{"screen"}, "dominoes: unknown argument 'screen' (expected /s, /p HWND, /c or /a)\n"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.args[0]);
        int windows = 0;
        std::string said;
        // Status 2 sets a refused command line apart from the 0 of a request carried out.
        EXPECT_EQ(RunWithoutWindow(bad.args, windows, said), 2);
        EXPECT_EQ(said, bad.line);
        EXPECT_EQ(windows, 0) << "a window was shown";
    }
}

}  // namespace
