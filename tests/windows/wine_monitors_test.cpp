// The full-screen saver under Wine on a desktop of two monitors side by side
// (Xorg's dummy driver: Xvfb has one RandR output, and Wine's fallback
// without RandR, Xinerama, puts every monitor but the first at the origin).

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linux_frame_match.h"
#include "wine_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

constexpr int MonitorWidth = 640;
constexpr int MonitorHeight = 400;
// Wine takes a few seconds to start on a loaded machine.
constexpr double StartSeconds = 60.0;

class WineSaverTwoMonitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = TwoMonitorXServerMissing(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        // Wine's desktop process, which keeps the monitors for the prefix's
        // programs, lives as long as the prefix's server: one still there
        // from a test before holds that test's single screen.
        ASSERT_TRUE(WaitForWineServerEnd(StartSeconds));
        ASSERT_TRUE(StartTwoMonitorXServer(x, MonitorWidth, MonitorHeight)) << "Xorg did not start";
    }

    void TearDown() override
    {
        if (saver.pid > 0) {
            Stop(saver);
        }
        StopXServer(x);
        // Nor may the two monitors outlive this test.
        EXPECT_TRUE(WaitForWineServerEnd(StartSeconds));
    }

    XServer x;
    ChildProcess saver;
};

// What Windows tells a program of the monitors and, with a class, of a window.
std::string MonitorReport(const std::string& display, const std::vector<std::string>& args)
{
    const std::string folder = MakeTempFolder();
    const std::string report = folder + "/report";
    ChildProcess child = StartWine(display, WindowsProgram("monitor_report.exe"), args, report);
    EXPECT_EQ(WaitForExit(child, StartSeconds), 0) << ReadFile(child.stderrPath);
    Stop(child);
    std::string text = ReadFile(report);
    std::erase(text, '\r');
    RemoveTree(folder);
    return text;
}

constexpr const char* TwoMonitors =
    "monitors 2\n"
    "virtual 0 0 1280 400\n"
    "monitor 0 0 640 400 primary\n"
    "monitor 640 0 640 400\n";

TEST_F(WineSaverTwoMonitors, WineSeesBothMonitors)
{
    EXPECT_EQ(MonitorReport(x.name, {}), TwoMonitors)
        << "one monitor of the screen's size: is the toolchain older than its libxrandr2 (scripts/windows-toolchain.sh ensure)?";
}

// Wine 10's X11 driver keeps the X window of a window larger than a monitor
// to the primary monitor (its "visible" rectangle), so X shows the first
// monitor's part of the saver's window. Windows' own view of the window, and
// the picture drawn at its size, are what the library makes.
TEST_F(WineSaverTwoMonitors, FullScreenCoversTheWholeDesktopAndEndsOnAKey)
{
    // On the primary monitor, where the X window is: the key reaches it.
    MovePointer(x.display, MonitorWidth / 2, MonitorHeight / 2);
    saver = StartWine(x.name, WindowsProgram("dominoes.scr"), {"/s"});
    const Window root = DefaultRootWindow(x.display);
    ASSERT_TRUE(WaitForPicture(x.display, root, StartSeconds)) << "no picture: " << ReadFile(saver.stderrPath);
    EXPECT_EQ(MonitorReport(x.name, {"WindowsScreenSaverClass"}), std::string(TwoMonitors) + "window 0 0 1280 400\n");
    const Screenshot shot = Crop(Capture(x.display, root), 0, 0, MonitorWidth, MonitorHeight);
    PressKey(x.display, XK_space);
    EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0) << ReadFile(saver.stderrPath);

    const Match best = BestLinuxFrame(shot, 2 * MonitorWidth, MonitorHeight);
    std::printf("/s over two monitors: the first is the left half of Linux's frame %d at 1280x400 but for %.3f%% "
                "of its pixels\n",
                best.frame, 100.0 * best.share);
    EXPECT_LE(best.share, MaxDifferingShare) << "the picture is not drawn at the whole desktop's size";
}

}  // namespace
