// The dominoes program end to end on Wayland, in a private headless sway:
// native full-screen windows over one output and over two, closing on input
// sent through a virtual pointer and wtype's virtual keyboard (and not on the
// arrival of those devices, nor on jitter, nor on a window placed under a
// still pointer), outputs going and a desktop wider than the largest window,
// the window of its own, SIGTERM (also with the compositor frozen), and black
// windows when the graphics cannot be set up.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "child_process.h"
#include "sway_compositor.h"
#include "sway_test.h"

using namespace std::chrono_literals;

namespace {

const std::string pointerClient = VIRTUAL_POINTER;

// Linux button codes, as the pointer protocol carries them.
constexpr int LeftButton = 272;
constexpr int RightButton = 273;

// Whether a process that is not our child still runs (an unreaped one has ended).
bool Running(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

class WaylandSaver : public SwayTest {
protected:
    WaylandSaver() : SwayTest(DOMINOES_PROGRAM) {}

    void TearDown() override
    {
        Stop(daemon);
        Stop(device);
        SwayTest::TearDown();
        if (!folder.empty()) {
            RemoveTree(folder);
        }
    }

    // Waits until the output shows something drawn: pixels that are neither
    // black nor sway's grey background, as the dominoes are.
    bool WaitForPicture(const std::string& output, Screenshot& shot, double seconds = 20.0)
    {
        const double start = NowSeconds();
        while (SecondsSince(start) < seconds) {
            if (TakeScreenshot(sway, output, shot) && ColouredPixels(shot) > 50) {
                return true;
            }
            Pause(100ms);
        }
        return false;
    }

    // The picture on the output changes within a few seconds.
    bool Moves(const std::string& output, const Screenshot& before)
    {
        Screenshot after;
        for (int attempt = 0; attempt < 20; ++attempt) {
            Pause(100ms);
            if (TakeScreenshot(sway, output, after) && after.pixels != before.pixels) {
                return true;
            }
        }
        return false;
    }

    int Pointer(const std::vector<std::string>& commands)
    {
        std::vector<std::string> args = {pointerClient};
        args.insert(args.end(), commands.begin(), commands.end());
        return RunClient(sway, args);
    }

    // New pointer and keyboard devices arrive, and the pointer jitters by up
    // to 2 pixels: none of it is a user who came back.
    void NewDevicesAndJitter()
    {
        EXPECT_EQ(Pointer({"wait", "300", "move", "2", "1", "wait", "50", "move", "-2", "-1", "wait", "50", "move",
                           "1", "-2", "wait", "50", "move", "-1", "2", "wait", "100"}),
                  0);
        EXPECT_EQ(RunClient(sway, {"wtype", "-s", "300"}), 0);
    }

    ChildProcess daemon;   // an idle daemon that starts the saver itself
    ChildProcess device;   // a pointer device that stays, as a real one does
    std::string folder;    // for the test's own files
};

enum class Input { Key, LeftClick, RightClick, Move };

TEST_F(WaylandSaver, FullScreenOnOneOutputIsNativeAndClosesOnInputOnly)
{
    const struct {
        Input input;
        const char* name;
    } cases[] = {{Input::Key, "a key"}, {Input::LeftClick, "a left click"}, {Input::RightClick, "a right click"},
                 {Input::Move, "a move"}};
    for (const auto& c : cases) {
        Start({"/s"});
        Screenshot shot;
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        if (c.input == Input::Key) {
            EXPECT_TRUE(Moves("HEADLESS-1", shot)) << "the picture stands still";
            // A native full-screen window that leaves the idle daemon alone.
            EXPECT_EQ(SaverViews(sway), std::vector<std::string>{"HEADLESS-1 xdg_shell 1 false"});
        }
        NewDevicesAndJitter();
        EXPECT_FALSE(Exit(0.3)) << "new input devices or jitter closed the saver; it said: " << Said();
        switch (c.input) {
        case Input::Key: RunClient(sway, {"wtype", "-s", "200", "-k", "Escape"}); break;
        case Input::LeftClick: Pointer({"wait", "300", "click", std::to_string(LeftButton)}); break;
        case Input::RightClick: Pointer({"wait", "300", "click", std::to_string(RightButton)}); break;
        case Input::Move: Pointer({"wait", "300", "move", "30", "20"}); break;
        }
        EXPECT_EQ(Exit(StuckSeconds), 0) << c.name << " did not close the saver; it said: " << Said();
        Stop(saver);
    }
}

// Two outputs side by side: one window each, together one picture of the
// desktop. The pointer's place counts across them: from the right edge of
// the first output, 4 pixels onto the second is no move; 30 more is.
TEST_F(WaylandSaver, FullScreenCoversEveryOutputAsOneDesktop)
{
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_NE(SwayMessage(sway, {"-t", "get_outputs"}).find("HEADLESS-2"), std::string::npos);
    const std::string layout = SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"});
    ASSERT_FALSE(layout.empty());

    const struct {
        bool displaySet;
        bool bySignal;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        // The pointer rests 2 pixels left of the second output.
        ASSERT_EQ(Pointer({"wait", "300", "to", "1278", "300", "2080", "800", "wait", "100"}), 0);
        // On X11 an unreachable DISPLAY would fail: the saver must not try it.
        Start({"/s"}, c.displaySet ? std::vector<std::string>{"DISPLAY=:32767"} : std::vector<std::string>{});
        Screenshot left;
        Screenshot right;
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", left)) << "no picture on the first output: " << Said();
        ASSERT_TRUE(WaitForPicture("HEADLESS-2", right)) << "no picture on the second output: " << Said();
        EXPECT_EQ(right.width, 800);
        EXPECT_TRUE(Moves("HEADLESS-2", right)) << "the picture on the second output stands still";
        std::vector<std::string> views = SaverViews(sway);
        std::sort(views.begin(), views.end());
        EXPECT_EQ(views, (std::vector<std::string>{"HEADLESS-1 xdg_shell 1 false", "HEADLESS-2 xdg_shell 1 false"}))
            << (c.displaySet ? "with DISPLAY set" : "without DISPLAY");

        if (c.bySignal) {
            Signal(saver, SIGTERM);
            const double start = NowSeconds();
            // An idle daemon kills its saver and expects it gone at once.
            EXPECT_EQ(Exit(StuckSeconds), 0) << "SIGTERM: no clean exit; the saver said: " << Said();
            PrintSeconds("ended after SIGTERM", SecondsSince(start));
        } else {
            EXPECT_EQ(Pointer({"wait", "300", "move", "4", "0", "wait", "200"}), 0);
            EXPECT_FALSE(Exit(0.3)) << "4 pixels from the first output onto the second closed the saver; it said: "
                                     << Said();
            Pointer({"wait", "300", "move", "30", "0"});
            EXPECT_EQ(Exit(StuckSeconds), 0) << "a move on the second output did not close the saver; it said: " << Said();
        }
        Stop(saver);
    }
}

// A second output, wider than the first, with the pointer resting on it:
// the compositor places the new window there only after the pointer has
// entered it, and the window moving under a still pointer is no input. The
// saver runs on until the pointer itself moves.
TEST_F(WaylandSaver, WindowPlacedUnderAStillPointerIsNoMove)
{
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "1920x1080", "position", "1280", "0"}).empty());
    const struct {
        int x;
        int y;
    } cases[] = {{1400, 100}, {1612, 400}, {1300, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE("pointer at " + std::to_string(c.x) + "," + std::to_string(c.y));
        // The pointer device stays while the saver starts, as a real one does.
        device = Spawn({pointerClient, "wait", "300", "to", std::to_string(c.x), std::to_string(c.y), "3200", "1080",
                        "wait", "8000"},
                       ClientEnvironment(sway));
        Pause(800ms);
        Start({"/s"});
        Screenshot shot;
        ASSERT_TRUE(WaitForPicture("HEADLESS-2", shot)) << "no picture; the saver said: " << Said();
        EXPECT_FALSE(Exit(1.0)) << "the saver ended with no input; it said: " << Said();
        Pointer({"wait", "300", "move", "30", "20"});
        EXPECT_EQ(Exit(StuckSeconds), 0) << "a move did not close the saver; it said: " << Said();
        Stop(saver);
        Stop(device);
    }
}

// A key still held down when the saver's window appears (started by a key
// binding, say) is no new input, and must not crash SDL's keyboard set-up
// either: wtype's virtual keyboard names no layout, the case SDL 2.26 and
// libxkbcommon 1.5 together got wrong. Neither the key nor its release ends
// the saver; the next key does.
TEST_F(WaylandSaver, KeyHeldAtStartDoesNotEndTheSaver)
{
    const struct {
        const char* key;
        const char* mode;
    } cases[] = {{"a", "/s"}, {"Control_L", "/s"}, {"Shift_L", "/s"}, {"Control_L", "--window"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " held, " + c.mode);
        ChildProcess held = Spawn({"timeout", "-k", "2", "30", "wtype", "-P", c.key, "-s", "4000", "-p", c.key},
                                  ClientEnvironment(sway));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Start({c.mode});
        Screenshot shot;
        EXPECT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        EXPECT_EQ(WaitForExit(held, StuckSeconds), 0) << "wtype did not release the key: " << ReadFile(held.stderrPath);
        Stop(held);
        EXPECT_FALSE(Exit(0.5)) << "the held key or its release ended the saver; it said: " << Said();
        RunClient(sway, {"wtype", "-s", "200", "-k", "Escape"});
        EXPECT_EQ(Exit(StuckSeconds), 0) << "a key after the release did not close the saver; it said: " << Said();
        Stop(saver);
    }
}

// Whether a picture was drawn in the output's own pixels rather than at half
// its resolution and doubled by the compositor: doubled, every aligned 2x2
// block of lit pixels is one colour, and every edge between black and a lit
// pixel falls between two blocks; drawn at full resolution, gradients vary
// from pixel to pixel and edges fall anywhere.
struct Sharpness {
    double uniformBlocks = 0;   // share of lit aligned 2x2 blocks of one colour
    double edgesInBlocks = 0;   // share of black-to-lit edges inside a block
};

Sharpness MeasureSharpness(const Screenshot& shot)
{
    auto at = [&](int x, int y) {
        return shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                           static_cast<std::size_t>(x)];
    };
    auto lit = [](std::uint32_t p) { return std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}) >= 16; };
    long blocks = 0;
    long uniform = 0;
    long edges = 0;
    long edgesInside = 0;
    for (int y = 0; y + 1 < shot.height; y += 2) {
        for (int x = 0; x + 1 < shot.width; x += 2) {
            const std::uint32_t p = at(x, y);
            if (lit(p)) {
                ++blocks;
                uniform += at(x + 1, y) == p && at(x, y + 1) == p && at(x + 1, y + 1) == p ? 1 : 0;
            }
        }
        for (int x = 0; x + 1 < shot.width; ++x) {
            if (lit(at(x, y)) != lit(at(x + 1, y))) {
                ++edges;
                edgesInside += x % 2 == 0 ? 1 : 0;
            }
        }
    }
    return {blocks > 0 ? static_cast<double>(uniform) / static_cast<double>(blocks) : 1.0,
            edges > 0 ? static_cast<double>(edgesInside) / static_cast<double>(edges) : 0.0};
}

void ExpectSharp(const Screenshot& shot, const std::string& what)
{
    const Sharpness sharpness = MeasureSharpness(shot);
    EXPECT_LT(sharpness.uniformBlocks, 0.5) << what << ": the picture is doubled from half the output's pixels";
    EXPECT_GT(sharpness.edgesInBlocks, 0.2) << what << ": every edge falls between doubled pixels";
}

// On an output of scale 2 the saver draws the output's own pixels (the
// compositor doubles nothing), full screen and in a window of its own.
TEST_F(WaylandSaver, DrawsInDevicePixelsOnAScale2Output)
{
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-1", "scale", "2"}).empty());
    for (const char* mode : {"/s", "--window"}) {
        Start({mode});
        Screenshot shot;
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        // A window learns its output's scale when the compositor first shows
        // it; its first frames may come before that.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        EXPECT_EQ(shot.width, 1280);
        ExpectSharp(shot, mode);
        Signal(saver, SIGTERM);
        EXPECT_EQ(Exit(StuckSeconds), 0) << mode << ": SIGTERM: no clean exit; the saver said: " << Said();
        Stop(saver);
    }
}

// A desktop wider than the widest window the graphics draw (16384 device
// pixels): a scale-2 output of 1280x800 and one of 8192x400 to its right,
// 17664 pixels of the densest together. The picture is fitted to the
// largest side, and every output still shows its part of it, to its right
// edge.
TEST_F(WaylandSaver, DesktopWiderThanTheLargestWindowIsDrawnOnEveryOutput)
{
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-1", "scale", "2"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "8192x400", "position", "640", "0"}).empty());
    Start({"/s"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", shot)) << "no picture; the saver said: " << Said();
    ASSERT_EQ(shot.width, 8192);
    // Its right end: the dominoes' many colours, not one read from beyond the picture.
    const auto rightEndColours = [](const Screenshot& picture) {
        std::set<std::uint32_t> colours;
        for (int y = 0; y < picture.height; y += 4) {
            for (int x = picture.width - 640; x < picture.width; x += 4) {
                colours.insert(picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                              static_cast<std::size_t>(x)]);
            }
        }
        return colours.size();
    };
    std::size_t colours = rightEndColours(shot);
    const double start = NowSeconds();
    while (colours <= 50 && SecondsSince(start) < 10.0) {
        Pause(200ms);
        if (TakeScreenshot(sway, "HEADLESS-2", shot)) {
            colours = rightEndColours(shot);
        }
    }
    EXPECT_GT(colours, 50U) << "the right end of the wide output shows no picture";
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture on the scale-2 output: " << Said();
    EXPECT_FALSE(Exit(0.0)) << "the saver ended; it said: " << Said();
}

// An output plugged in while the saver runs is covered (its picture moves,
// the pointer there ends the saver), and one whose scale then changes gets
// its new rectangle, drawn in its own pixels.
TEST_F(WaylandSaver, CoversOutputsPluggedInOrChangedWhileRunning)
{
    Start({"/s"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"}).empty());
    const double plugged = NowSeconds();
    std::vector<std::string> views;
    while (SecondsSince(plugged) < StuckSeconds) {
        views = SaverViews(sway);
        std::sort(views.begin(), views.end());
        if (views.size() == 2) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    PrintSeconds("new output covered after", SecondsSince(plugged));
    EXPECT_EQ(views, (std::vector<std::string>{"HEADLESS-1 xdg_shell 1 false", "HEADLESS-2 xdg_shell 1 false"}));
    Screenshot right;
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", right)) << "no picture on the new output: " << Said();
    EXPECT_TRUE(Moves("HEADLESS-2", right)) << "the picture on the new output stands still";

    // Scale 2: the output is 400x300 in the desktop's units, its picture
    // still 800x600 pixels of its own.
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "scale", "2"}).empty());
    std::vector<std::string> rects;
    const double scaled = NowSeconds();
    while (SecondsSince(scaled) < StuckSeconds) {
        rects = QueryTree(sway, R"jq(.. | objects | select(.app_id? == "dominoes") | select(.rect.x == 1280) |)jq"
                                R"jq( "\(.rect.width)x\(.rect.height)")jq");
        if (rects == std::vector<std::string>{"400x300"}) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(rects, std::vector<std::string>{"400x300"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", right)) << "no picture after the scale changed: " << Said();
    EXPECT_EQ(right.width, 800);
    ExpectSharp(right, "the new output at scale 2");
    EXPECT_FALSE(Exit(0.0)) << "the changes ended the saver; it said: " << Said();

    // The pointer on the new output ends the saver.
    ASSERT_EQ(Pointer({"wait", "300", "to", "1400", "100", "1680", "800", "wait", "100"}), 0);
    Pointer({"wait", "300", "move", "30", "20"});
    EXPECT_EQ(Exit(StuckSeconds), 0) << "a move on the new output did not close the saver; it said: " << Said();
}

// The output that paced the frames stops showing them (its workspace is
// switched away from the saver; a 1 Hz output, so that a swap waiting for it
// would wait for seconds): the others keep their pace. It is hidden as soon
// as the saver has drawn, while a swap waiting for it would be waiting still.
// Outputs unplugged (their globals removed, through the test support's proxy:
// sway 1.7's headless outputs cannot go) and plugged in again: the saver lets
// go of their windows and keeps running, with every output gone too, and
// covers them again once they are back.
TEST_F(WaylandSaver, FullScreenOutputsGoAndComeBack)
{
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"}).empty());
    ASSERT_TRUE(StartWaylandProxy(proxy, sway));
    Start({"/s"}, ProxiedEnvironment(proxy));
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", shot)) << "no picture; the saver said: " << Said();
    const std::vector<std::uint32_t> outputs = ProxiedOutputs(proxy);
    ASSERT_EQ(outputs.size(), 2U);
    const auto views = [&](std::size_t count) {
        const double start = NowSeconds();
        std::vector<std::string> seen = SaverViews(sway);
        while (seen.size() != count && SecondsSince(start) < StuckSeconds) {
            Pause(50ms);
            seen = SaverViews(sway);
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const struct {
        std::vector<std::uint32_t> going;
        const char* state;
    } cases[] = {{{outputs[1]}, "the second unplugged"}, {outputs, "both unplugged"}};
    for (const auto& c : cases) {
        for (const std::uint32_t output : c.going) {
            RemoveOutput(proxy, output);
        }
        if (c.going.size() == 1) {
            EXPECT_EQ(views(1), std::vector<std::string>{"HEADLESS-1 xdg_shell 1 false"}) << c.state;
            ASSERT_TRUE(TakeScreenshot(sway, "HEADLESS-1", shot));
            EXPECT_TRUE(Moves("HEADLESS-1", shot)) << c.state << ": the picture on HEADLESS-1 stands still";
        } else {
            EXPECT_EQ(views(0), std::vector<std::string>{}) << c.state;
        }
        ASSERT_FALSE(Exit(1.0)) << c.state << ": the saver ended; it said: " << Said();
        for (const std::uint32_t output : c.going) {
            RestoreOutput(proxy, output);
        }
        EXPECT_EQ(views(2), (std::vector<std::string>{"HEADLESS-1 xdg_shell 1 false", "HEADLESS-2 xdg_shell 1 false"}))
            << c.state << ", back";
        for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
            ASSERT_TRUE(WaitForPicture(output, shot)) << c.state << ", back: no picture on " << output;
            EXPECT_TRUE(Moves(output, shot)) << c.state << ", back: the picture on " << output << " stands still";
        }
    }
    Signal(saver, SIGTERM);
    EXPECT_EQ(Exit(StuckSeconds), 0) << "SIGTERM: no clean exit; it said: " << Said();
    EXPECT_EQ(Said(), "");
}

// The output under the pointer goes while the pointer moves: the compositor's
// motion crosses the saver's letting go of the output, and the saver reads
// both in one batch (the proxy writes them together). It lets go of every
// reference to the output, runs on, covers it again once it is back, and a
// move there still ends it.
TEST_F(WaylandSaver, OutputGoneUnderAMovingPointer)
{
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"}).empty());
    ASSERT_TRUE(StartWaylandProxy(proxy, sway));
    device = Spawn({pointerClient, "wait", "300", "to", "1500", "300", "2080", "800", "wait", "20000"},
                   ClientEnvironment(sway));
    Pause(800ms);
    Start({"/s"}, ProxiedEnvironment(proxy));
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", shot)) << "no picture; the saver said: " << Said();
    const std::vector<std::uint32_t> outputs = ProxiedOutputs(proxy);
    ASSERT_EQ(outputs.size(), 2U);
    Pause(300ms);
    const PointerMotion motion{300, 200};
    RemoveOutput(proxy, outputs[1], &motion);
    EXPECT_FALSE(Exit(1.5)) << "the saver ended; it said: " << Said();
    RestoreOutput(proxy, outputs[1]);
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", shot)) << "no picture once the output is back: " << Said();
    Pause(300ms);
    Pointer({"wait", "300", "move", "30", "20"});
    EXPECT_EQ(Exit(StuckSeconds), 0) << "a move did not close the saver; it said: " << Said();
    EXPECT_EQ(Said(), "");
}

TEST_F(WaylandSaver, PacesFromAnOutputStillShown)
{
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-1", "mode", "1280x800@1Hz"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"}).empty());
    Start({"/s"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-2", shot)) << "no picture; the saver said: " << Said();
    ASSERT_FALSE(SwayMessage(sway, {"focus", "output", "HEADLESS-1"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"workspace", "9"}).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(TakeScreenshot(sway, "HEADLESS-2", shot) || TakeScreenshot(sway, "HEADLESS-2", shot));
        EXPECT_TRUE(Moves("HEADLESS-2", shot)) << "the second output waits for the hidden first one (" << i << ")";
    }
    EXPECT_FALSE(Exit(0.0)) << "the saver ended; it said: " << Said();
}

// Nothing of the saver shown (its workspace switched away, as behind a lock
// screen): it draws at most a frame a second, so it costs next to nothing;
// shown again, it draws again. Its frames are counted in libwayland's own
// log of what it sends (a commit a frame), its cost as processor time.
TEST_F(WaylandSaver, HiddenItDrawsAFrameASecondShownAgainItMoves)
{
    Start({"/s"}, {"WAYLAND_DEBUG=client"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said().substr(0, 2000);
    struct Share {
        double framesPerSecond;
        double processorPerSecond;
    };
    const auto measure = [&] {
        const std::size_t logged = Said().size();
        const double processor = ProcessorSeconds(saver.pid);
        const double start = NowSeconds();
        Pause(3s);
        const double seconds = SecondsSince(start);
        const std::string log = Said().substr(logged);
        std::size_t commits = 0;
        for (std::size_t at = log.find(".commit()"); at != std::string::npos; at = log.find(".commit()", at + 1)) {
            commits += log.rfind("wl_surface@", at) > log.rfind('\n', at) ? 1 : 0;
        }
        return Share{static_cast<double>(commits) / seconds, (ProcessorSeconds(saver.pid) - processor) / seconds};
    };
    const Share shown = measure();
    ASSERT_FALSE(SwayMessage(sway, {"workspace", "9"}).empty());
    Pause(500ms);
    const Share hidden = measure();
    std::printf("a second: shown %.1f frames, %.3f s of processor time; hidden %.1f frames, %.3f s (%.1f%% of shown)\n",
                shown.framesPerSecond, shown.processorPerSecond, hidden.framesPerSecond, hidden.processorPerSecond,
                shown.processorPerSecond > 0 ? 100 * hidden.processorPerSecond / shown.processorPerSecond : 0.0);
    EXPECT_GT(shown.framesPerSecond, 5.0) << "shown, the saver hardly draws";
    EXPECT_LE(hidden.framesPerSecond, 2.0) << "hidden, the saver keeps drawing";
    EXPECT_LE(hidden.processorPerSecond, 0.05) << "hidden, the saver takes more than 5% of a core";

    ASSERT_FALSE(SwayMessage(sway, {"workspace", "1"}).empty());
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture once shown again";
    EXPECT_TRUE(Moves("HEADLESS-1", shot)) << "shown again, the picture stands still";
    EXPECT_FALSE(Exit(0.0)) << "the saver ended; it said: " << Said().substr(Said().size() - std::min<std::size_t>(Said().size(), 2000));
}

// The compositor stops answering (sway stopped, as a hung compositor): a
// termination signal still ends the saver, full screen and as a layer of
// the desktop. Its frames, a frame a second once nothing answers, must not
// wait for buffers the compositor never gives back.
TEST_F(WaylandSaver, SigtermEndsItWhileTheCompositorIsFrozen)
{
    for (const char* mode : {"/s", "--root"}) {
        SCOPED_TRACE(mode);
        Start({mode});
        Screenshot shot;
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        Signal(sway.process, SIGSTOP);
        const struct Resume {
            const ChildProcess& sway;
            ~Resume() { Signal(sway, SIGCONT); }
        } resume{sway.process};
        Pause(4s);
        Signal(saver, SIGTERM);
        const double start = NowSeconds();
        const std::optional<int> status = Exit(StuckSeconds);
        PrintSeconds("ended after SIGTERM, the compositor frozen", SecondsSince(start));
        EXPECT_EQ(status, 0) << "SIGTERM did not end the saver while the compositor was frozen; it said: " << Said();
        Stop(saver);
    }
}

TEST_F(WaylandSaver, OwnWindowClosesOnEscapeQOrSigtermOnly)
{
    const struct {
        const char* key;   // null: SIGTERM
    } cases[] = {{"Escape"}, {"q"}, {nullptr}};
    for (const auto& c : cases) {
        Start({"--window", "--size", "640x400"});
        Screenshot shot;
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        EXPECT_EQ(SaverViews(sway), std::vector<std::string>{"HEADLESS-1 xdg_shell 0 false"});
        RunClient(sway, {"wtype", "-s", "200", "-k", "space"});
        Pointer({"wait", "300", "click", std::to_string(LeftButton), "move", "50", "50"});
        EXPECT_FALSE(Exit(0.3)) << "other input closed a window of its own; it said: " << Said();
        if (c.key != nullptr) {
            RunClient(sway, {"wtype", "-s", "200", "-k", c.key});
        } else {
            Signal(saver, SIGTERM);
        }
        EXPECT_EQ(Exit(StuckSeconds), 0)
            << (c.key != nullptr ? c.key : "SIGTERM") << " did not close the window; it said: " << Said();
        Stop(saver);
    }
}

// The compositor ending under the saver (a crash, the session's end) ends
// the saver too, with status 1 and one line saying why.
TEST_F(WaylandSaver, CompositorGoneEndsTheSaverWithStatus1)
{
    Start({"/s"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
    StopSway(sway);
    EXPECT_EQ(Exit(StuckSeconds), 1) << Said();
    EXPECT_EQ(Said(), "dominoes: the Wayland display went away\n");
}

// The README's swayidle line: the saver starts when the session has been
// idle, leaves the session's own idle handling alone (no idle inhibitor: a
// later timeout still comes while it runs), and ends on a key.
TEST_F(WaylandSaver, StartedBySwayidleLeavesIdleHandlingAlone)
{
    if (RunClient(sway, {"swayidle", "-h"}) == 127) {
        GTEST_SKIP() << "swayidle is not installed (scripts/install-deps.sh installs it)";
    }
    folder = MakeTempFolder();
    const std::string marker = folder + "/still-idle";
    daemon = Spawn({"swayidle", "-w", "timeout", "1", program + " /s &", "timeout", "3", "touch " + marker},
                   ClientEnvironment(sway));
    Screenshot shot;
    EXPECT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "swayidle did not start the saver: "
                                                    << ReadFile(daemon.stderrPath);
    bool idleLater = false;
    const double start = NowSeconds();
    while (!idleLater && SecondsSince(start) < 10.0) {
        Pause(100ms);
        idleLater = std::filesystem::exists(marker);
    }
    EXPECT_TRUE(idleLater) << "the session's next idle timeout did not come while the saver ran";
    // With `-w` swayidle waits for its commands: the `&` kept it from waiting for the saver.
    EXPECT_FALSE(WaitForExit(daemon, 0.0)) << "swayidle ended: " << ReadFile(daemon.stderrPath);
    // Ended now, so that it starts no second saver once the first has gone.
    Stop(daemon);

    std::vector<pid_t> pids;
    for (const std::string& pid : QueryTree(sway, R"jq(.. | objects | select(.app_id? == "dominoes") | .pid)jq")) {
        pids.push_back(std::stoi(pid));
    }
    EXPECT_EQ(pids.size(), 1u);
    RunClient(sway, {"wtype", "-s", "200", "-k", "Escape"});
    bool ended = false;
    while (!ended && SecondsSince(start) < 20.0) {
        Pause(50ms);
        ended = std::none_of(pids.begin(), pids.end(), Running);
    }
    EXPECT_TRUE(ended) << "a key did not end the saver started by swayidle";
    for (const pid_t pid : pids) {
        if (Running(pid)) {
            kill(pid, SIGKILL);
        }
    }
}

// A driver without OpenGL 3.3 (made so through Mesa's own setting) fails the
// graphics set-up: the saver's windows show black rather than the desktop,
// and the full-screen saver still closes on a key.
TEST_F(WaylandSaver, FailedGraphicsKeepTheScreenBlack)
{
    Screenshot shot;
    ASSERT_TRUE(TakeScreenshot(sway, "HEADLESS-1", shot));
    ASSERT_GT(LitShare(shot), 0.5) << "sway's background is black: the test would prove nothing";
    Start({"/s"}, {"MESA_GL_VERSION_OVERRIDE=2.1"});
    bool black = false;
    const double start = NowSeconds();
    while (!black && SecondsSince(start) < 20.0) {
        Pause(100ms);
        black = TakeScreenshot(sway, "HEADLESS-1", shot) && LitShare(shot) == 0.0;
    }
    EXPECT_TRUE(black) << "the screen is not black; the saver said: " << Said();
    bool said = false;
    while (!said && SecondsSince(start) < 30.0) {
        Pause(50ms);
        said = Said().find("set-up failed") != std::string::npos;
    }
    EXPECT_TRUE(said) << "the failure went unsaid";
    RunClient(sway, {"wtype", "-s", "200", "-k", "Escape"});
    EXPECT_EQ(Exit(StuckSeconds), 0) << "a key did not close the black saver; it said: " << Said();
}

}  // namespace
