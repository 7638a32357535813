// --root on a Wayland desktop, in a private headless sway with its own
// wallpaper set: the saver as a layer of the desktop on every output, above
// the wallpaper and beneath the windows, taking no input; outputs added
// while it runs, and outputs going away and coming back (through a proxy
// that tells the saver so, since sway's headless outputs cannot go); a
// scale-2 output drawn in device pixels; a connection handed down through
// WAYLAND_SOCKET; the signals that end it and the compositor's end. And
// GNOME's compositor, which has no layer shell.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "child_process.h"
#include "sway_compositor.h"
#include "sway_test.h"

using namespace std::chrono_literals;

namespace {

const std::string program = DOMINOES_PROGRAM;
const std::string pointerClient = VIRTUAL_POINTER;
const std::string solidWindow = SOLID_WINDOW;

constexpr int LeftButton = 272;
// sway's wallpaper: grey, so that no pixel of it counts as the dominoes'.
constexpr std::uint32_t Wallpaper = 0x5A5A5A;
// The window above the saver: a colour the dominoes never show exactly.
constexpr std::uint32_t WindowColour = 0xFF00FF;

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pixels on an 8-pixel grid of `area` whose channels differ: the dominoes'
// colours, never black, grey or white; the window's colour is left out.
long ColouredPixels(const Screenshot& shot, Area area)
{
    long count = 0;
    for (int y = area.y; y < area.y + area.height && y < shot.height; y += 8) {
        for (int x = area.x; x < area.x + area.width && x < shot.width; x += 8) {
            const std::uint32_t p = shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                                                static_cast<std::size_t>(x)] &
                                    0xFFFFFF;
            const std::uint32_t red = p >> 16 & 0xFF;
            const std::uint32_t green = p >> 8 & 0xFF;
            const std::uint32_t blue = p & 0xFF;
            count += (red != green || green != blue) && p != WindowColour ? 1 : 0;
        }
    }
    return count;
}

Area Whole(const Screenshot& shot)
{
    return {0, 0, shot.width, shot.height};
}

// The share of `area`'s pixels that are exactly `colour`.
double ShareOf(const Screenshot& shot, Area area, std::uint32_t colour)
{
    long same = 0;
    long all = 0;
    for (int y = area.y; y < area.y + area.height && y < shot.height; ++y) {
        for (int x = area.x; x < area.x + area.width && x < shot.width; ++x) {
            const std::uint32_t p = shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                                                static_cast<std::size_t>(x)];
            same += (p & 0xFFFFFF) == colour ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? static_cast<double>(same) / static_cast<double>(all) : 0.0;
}

bool ChangedIn(const Screenshot& before, const Screenshot& after, Area area)
{
    if (before.width != after.width || before.height != after.height) {
        return true;
    }
    for (int y = area.y; y < area.y + area.height && y < after.height; ++y) {
        for (int x = area.x; x < area.x + area.width && x < after.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(after.width) +
                                  static_cast<std::size_t>(x);
            if (before.pixels[i] != after.pixels[i]) {
                return true;
            }
        }
    }
    return false;
}

class LayerShellSaver : public SwayTest {
protected:
    LayerShellSaver() : SwayTest(DOMINOES_PROGRAM) {}

    void SetUp() override
    {
        SwayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // sway's own wallpaper, as a user's config sets it: swaybg, on the
        // background layer, there before the saver.
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%06X", Wallpaper);
        ASSERT_FALSE(SwayMessage(sway, {"output", "*", "bg", colour, "solid_color"}).empty());
        ASSERT_TRUE(WaitForWallpaper("HEADLESS-1")) << "swaybg did not show sway's wallpaper";
    }
    void TearDown() override
    {
        Stop(window);
        SwayTest::TearDown();
    }

    bool WaitForWallpaper(const std::string& output)
    {
        Screenshot shot;
        const double start = NowSeconds();
        while (SecondsSince(start) < 20.0) {
            if (TakeScreenshot(sway, output, shot) && ShareOf(shot, Whole(shot), Wallpaper) > 0.99) {
                return true;
            }
            Pause(100ms);
        }
        return false;
    }

    // Waits until the output shows the dominoes (in `area`, if given).
    bool WaitForPicture(const std::string& output, Screenshot& shot, std::optional<Area> area = {},
                        double seconds = 30.0)
    {
        const double start = NowSeconds();
        while (SecondsSince(start) < seconds) {
            if (TakeScreenshot(sway, output, shot) && ColouredPixels(shot, area.value_or(Whole(shot))) > 50) {
                return true;
            }
            Pause(100ms);
        }
        return false;
    }

    // The picture in `area` of the output changes within a few seconds.
    bool Moves(const std::string& output, const Screenshot& before, std::optional<Area> area = {})
    {
        Screenshot after;
        for (int attempt = 0; attempt < 30; ++attempt) {
            Pause(100ms);
            if (TakeScreenshot(sway, output, after) && ChangedIn(before, after, area.value_or(Whole(before)))) {
                return true;
            }
        }
        return false;
    }

    // The outputs sway shows, by name.
    std::vector<std::string> ActiveOutputs()
    {
        const std::string outputs = SwayMessage(sway, {"-t", "get_outputs"});
        const std::string folder = MakeTempFolder();
        std::vector<std::string> names;
        std::string lines;
        const std::string file = folder + "/outputs.json";
        FILE* out = std::fopen(file.c_str(), "w");
        if (out != nullptr) {
            std::fputs(outputs.c_str(), out);
            std::fclose(out);
            RunClient(sway, {"jq", "-r", ".[] | select(.active) | .name", file}, &lines);
        }
        RemoveTree(folder);
        std::size_t begin = 0;
        while (begin < lines.size()) {
            const std::size_t end = std::min(lines.find('\n', begin), lines.size());
            if (end > begin) {
                names.push_back(lines.substr(begin, end - begin));
            }
            begin = end + 1;
        }
        return names;
    }

    // Every output sway shows has the dominoes on it, and they move.
    void ExpectPictureOnEveryActiveOutput(const std::string& state)
    {
        const std::vector<std::string> outputs = ActiveOutputs();
        EXPECT_FALSE(outputs.empty()) << state;
        for (const std::string& output : outputs) {
            Screenshot shot;
            const double start = NowSeconds();
            EXPECT_TRUE(WaitForPicture(output, shot)) << state << ": no picture on " << output << "; the saver said: "
                                                      << Said();
            PrintSeconds(state + ": " + output + " showed the dominoes after", SecondsSince(start));
            EXPECT_TRUE(Moves(output, shot)) << state << ": the picture on " << output << " stands still";
        }
    }

    ChildProcess window;   // a window above the saver
};

// One output: the dominoes above sway's wallpaper (on the bottom layer, which
// swaybg cannot cover), beneath a floating window, untouched by a click and
// a key; the background layer, where sway puts the older swaybg on top.
TEST_F(LayerShellSaver, DrawsAboveTheWallpaperBeneathWindowsAndIgnoresInput)
{
    Start({"--root"}, {"DISPLAY"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture within the bound; the saver said: " << Said();
    EXPECT_TRUE(Moves("HEADLESS-1", shot)) << "the picture stands still";
    // A layer, not a window: nothing in sway's tree of windows.
    EXPECT_EQ(QueryTree(sway, R"jq(.. | objects | select(.app_id? != null) | .app_id)jq"), std::vector<std::string>{});

    // A floating window over the top left corner covers that part; the rest
    // keeps moving.
    ASSERT_FALSE(SwayMessage(sway, {"for_window [app_id=solid-window] \"floating enable, border none, "
                                    "resize set 400 300, move position 0 0\""})
                     .empty());
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", WindowColour);
    window = Spawn({solidWindow, "solid-window", colour}, ClientEnvironment(sway));
    const Area covered{0, 0, 400, 300};
    bool onTop = false;
    const double start = NowSeconds();
    while (!onTop && SecondsSince(start) < 20.0) {
        Pause(100ms);
        onTop = TakeScreenshot(sway, "HEADLESS-1", shot) && ShareOf(shot, covered, WindowColour) == 1.0;
    }
    EXPECT_TRUE(onTop) << "the window does not cover its part of the saver";
    const Area uncovered{400, 300, 880, 500};
    EXPECT_TRUE(WaitForPicture("HEADLESS-1", shot, uncovered)) << "no dominoes beside the window";
    EXPECT_TRUE(Moves("HEADLESS-1", shot, uncovered)) << "the picture beside the window stands still";

    // Input goes past it and never ends it.
    EXPECT_EQ(RunClient(sway, {pointerClient, "wait", "300", "to", "900", "600", "1280", "800", "click",
                               std::to_string(LeftButton), "wait", "100", "move", "40", "30"}),
              0);
    EXPECT_EQ(RunClient(sway, {"wtype", "-s", "300", "-k", "Escape", "q"}), 0);
    EXPECT_FALSE(Exit(1.0)) << "input ended the saver; it said: " << Said();
    EXPECT_TRUE(Moves("HEADLESS-1", shot, uncovered)) << "the picture stopped after the input";

    Signal(saver, SIGTERM);
    const double stopping = NowSeconds();
    EXPECT_EQ(Exit(StuckSeconds), 0) << "SIGTERM: no clean exit; it said: " << Said();
    PrintSeconds("ended after SIGTERM", SecondsSince(stopping));
    EXPECT_EQ(Said(), "");
    Stop(saver);

    // On the background layer swaybg, older, lies above it: the wallpaper
    // stays, as the manual page says.
    Stop(window);
    Start({"--root", "--layer", "background"});
    EXPECT_FALSE(WaitForPicture("HEADLESS-1", shot, {}, 3.0)) << "the background layer showed above swaybg";
    EXPECT_FALSE(Exit(0.0)) << "it ended; it said: " << Said();
}

TEST_F(LayerShellSaver, SigintAndSighupEndItWithStatus0)
{
    for (const int signal : {SIGINT, SIGHUP}) {
        Start({"--root"});
        Screenshot shot;
        ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
        Signal(saver, signal);
        EXPECT_EQ(Exit(StuckSeconds), 0) << "signal " << signal << ": no clean exit; it said: " << Said();
        Stop(saver);
    }
}

// Two outputs of different sizes, then a third made while it runs, then
// that one disabled: the dominoes on every output sway shows, each state.
TEST_F(LayerShellSaver, CoversOutputsAsTheyComeAndGo)
{
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"}).empty());
    Start({"--root"});
    ExpectPictureOnEveryActiveOutput("two outputs");
    ASSERT_EQ(ActiveOutputs().size(), 2u);

    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-3", "mode", "640x480", "position", "2080", "0"}).empty());
    ExpectPictureOnEveryActiveOutput("an output added");
    EXPECT_EQ(ActiveOutputs().size(), 3u);

    // sway 1.7's headless outputs refuse to be disabled ("Failed to commit
    // output"); where one goes, the others keep their pictures.
    SwayMessage(sway, {"output", "HEADLESS-3", "disable"});
    ExpectPictureOnEveryActiveOutput("an output disabled");
    EXPECT_FALSE(Exit(0.0)) << "the saver ended; it said: " << Said();
    Signal(saver, SIGTERM);
    EXPECT_EQ(Exit(StuckSeconds), 0) << "SIGTERM: no clean exit; it said: " << Said();
}

// How an output's surface goes: the output's global removed from the
// registry (unplugged), or the layer surface closed (the output turned off;
// the compositor then removes the global too before the output comes back).
enum class Going { GlobalRemoved, SurfaceClosed };

const char* Describe(Going going)
{
    return going == Going::GlobalRemoved ? "global removed" : "surface closed";
}

class LayerShellSaverOutputs : public LayerShellSaver {
protected:
    void SetUp() override
    {
        LayerShellSaver::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(StartWaylandProxy(proxy, sway));
    }

    // The saver, through the proxy, showing its picture on every output.
    void StartOnEveryOutput(std::size_t outputs)
    {
        Start({"--root"}, ProxiedEnvironment(proxy));
        ExpectPictureOnEveryActiveOutput("at the start");
        ASSERT_EQ(ProxiedOutputs(proxy).size(), outputs);
    }

    void TakeAway(std::uint32_t output, Going going)
    {
        if (going == Going::GlobalRemoved) {
            RemoveOutput(proxy, output);
        } else {
            CloseLayerSurfaces(proxy, output);
        }
    }

    void BringBack(std::uint32_t output, Going going)
    {
        if (going == Going::SurfaceClosed) {
            RemoveOutput(proxy, output);
        }
        RestoreOutput(proxy, output);
    }

    // The saver still runs, its surface gone from the output.
    void ExpectGoneFrom(const std::string& output, const std::string& state)
    {
        EXPECT_TRUE(WaitForWallpaper(output)) << state << ": the saver's surface stayed on " << output;
        ASSERT_FALSE(Exit(2.0)) << state << ": it ended; it said: " << Said();
    }

    void ExpectCleanEnd(const std::string& state)
    {
        Signal(saver, SIGTERM);
        EXPECT_EQ(Exit(StuckSeconds), 0) << state << ": SIGTERM: no clean exit; it said: " << Said();
        EXPECT_EQ(Said(), "") << state;
        Stop(saver);
    }
};

// Its only output gone, the saver waits with nothing to draw on, and draws
// again once the output is back.
TEST_F(LayerShellSaverOutputs, TheOnlyOutputGoesAndComesBack)
{
    for (const Going going : {Going::GlobalRemoved, Going::SurfaceClosed}) {
        const std::string state = Describe(going);
        ASSERT_NO_FATAL_FAILURE(StartOnEveryOutput(1));
        const std::uint32_t only = ProxiedOutputs(proxy).front();
        TakeAway(only, going);
        ASSERT_NO_FATAL_FAILURE(ExpectGoneFrom("HEADLESS-1", state));
        BringBack(only, going);
        ExpectPictureOnEveryActiveOutput(state + ", back");
        ExpectCleanEnd(state);
    }
}

// Two outputs: the second goes, or every output's surface is closed; the
// rest keep moving, and every output is covered again once they are back.
TEST_F(LayerShellSaverOutputs, OutputsOfTwoGoAndComeBack)
{
    ASSERT_FALSE(SwayMessage(sway, {"create_output"}).empty());
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-2", "mode", "800x600", "position", "1280", "0"}).empty());
    const struct {
        Going going;
        bool every;   // every output, or the second only
    } cases[] = {{Going::GlobalRemoved, false}, {Going::SurfaceClosed, false}, {Going::SurfaceClosed, true}};
    for (const auto& c : cases) {
        const std::string state = std::string(Describe(c.going)) + (c.every ? " on every output" : " on the second");
        ASSERT_NO_FATAL_FAILURE(StartOnEveryOutput(2));
        const std::vector<std::uint32_t> outputs = ProxiedOutputs(proxy);
        const std::vector<std::uint32_t> going = c.every ? outputs : std::vector<std::uint32_t>{outputs[1]};
        for (const std::uint32_t output : going) {
            TakeAway(output, c.going);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectGoneFrom("HEADLESS-2", state));
        if (c.every) {
            EXPECT_TRUE(WaitForWallpaper("HEADLESS-1")) << state << ": the saver's surface stayed on HEADLESS-1";
        } else {
            Screenshot shot;
            EXPECT_TRUE(WaitForPicture("HEADLESS-1", shot)) << state << ": no picture left on HEADLESS-1";
            EXPECT_TRUE(Moves("HEADLESS-1", shot)) << state << ": the picture on HEADLESS-1 stands still";
        }
        for (const std::uint32_t output : going) {
            BringBack(output, c.going);
        }
        ExpectPictureOnEveryActiveOutput(state + ", back");
        ExpectCleanEnd(state);
    }
}

// Small compositors (a lock screen's) send xdg-output's name and description
// whatever version the saver bound: no event may find it without a handler.
TEST_F(LayerShellSaverOutputs, XdgOutputNamesOfAnyVersion)
{
    ASSERT_NO_FATAL_FAILURE(StartOnEveryOutput(1));
    NameXdgOutputs(proxy);
    ASSERT_FALSE(Exit(2.0)) << "it ended; it said: " << Said();
    ExpectPictureOnEveryActiveOutput("named");
    ExpectCleanEnd("named");
}

// A scale-2 output gets buffers of its device pixels, marked as scale 2,
// not a half-size picture the compositor would blow up.
TEST_F(LayerShellSaver, DrawsAScale2OutputInDevicePixels)
{
    ASSERT_FALSE(SwayMessage(sway, {"output", "HEADLESS-1", "scale", "2"}).empty());
    Start({"--root"}, {"WAYLAND_DEBUG=client"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture on the scale-2 output";
    EXPECT_EQ(shot.width, 1280);
    Signal(saver, SIGTERM);
    const std::optional<int> status = Exit(StuckSeconds);
    const std::string said = Said();
    // The protocol's log runs long; a fault's report is at its end.
    EXPECT_EQ(status, 0) << "SIGTERM: no clean exit; the end of what it said: "
                         << said.substr(said.size() - std::min<std::size_t>(said.size(), 4000));
    EXPECT_NE(said.find(", 640, 400)"), std::string::npos) << "the surface was not configured at 640x400";
    EXPECT_NE(said.find("set_buffer_scale(2)"), std::string::npos) << "the buffers are not marked as scale 2";
    // The buffers Mesa makes for the surface: 1280x800.
    EXPECT_NE(said.find(", 1280, 800, "), std::string::npos) << "no 1280x800 buffer";
    EXPECT_EQ(said.find(", 640, 400, 2560, "), std::string::npos) << "a 640x400 buffer was made";
}

// A lock screen hands the saver its connection through WAYLAND_SOCKET,
// with neither WAYLAND_DISPLAY nor DISPLAY set.
TEST_F(LayerShellSaver, RunsOnAConnectionHandedDown)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);   // inherited: no close-on-exec
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = sway.runtimeDir + "/" + sway.socket;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    Start({"--root"}, {"WAYLAND_DISPLAY", "DISPLAY", "WAYLAND_SOCKET=" + std::to_string(fd)});
    close(fd);
    Screenshot shot;
    EXPECT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
    Signal(saver, SIGTERM);
    EXPECT_EQ(Exit(StuckSeconds), 0) << "SIGTERM: no clean exit; it said: " << Said();
}

// The compositor ending under the saver ends it: status 1, one line.
TEST_F(LayerShellSaver, CompositorGoneEndsItWithStatus1)
{
    Start({"--root"});
    Screenshot shot;
    ASSERT_TRUE(WaitForPicture("HEADLESS-1", shot)) << "no picture; the saver said: " << Said();
    Signal(sway.process, SIGKILL);
    const double start = NowSeconds();
    EXPECT_EQ(Exit(StuckSeconds), 1) << Said();
    PrintSeconds("ended after sway was killed", SecondsSince(start));
    EXPECT_EQ(Said(), "dominoes: the Wayland display went away\n");
}

}  // namespace

// GNOME's compositor offers no layer shell: --root says so in one line and
// ends with status 1, drawing nothing (and never falls back to an X root
// window: DISPLAY is set to one that cannot be reached).
TEST(LayerShellMissing, MutterGetsOneLineAndStatus1)
{
    if (!OnPath("mutter") || !OnPath("dbus-run-session") || !OnPath("setpriv") || getpwnam("nobody") == nullptr) {
        GTEST_SKIP() << "mutter, dbus-run-session, setpriv or the user nobody is missing "
                        "(scripts/install-deps.sh installs them)";
    }
    // mutter headless as nobody, on a session bus of its own, in a private
    // runtime folder.
    const std::string runtime = MakeTempFolder();
    const passwd* nobody = getpwnam("nobody");
    ASSERT_EQ(chown(runtime.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    chmod(runtime.c_str(), 0700);
    ChildProcess mutter =
        Spawn({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-i",
               "PATH=/usr/bin:/bin", "HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime, "dbus-run-session", "--",
               "mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800",
               "--wayland-display", "wayland-mutter"});
    ASSERT_GT(mutter.pid, 0);
    const std::string socket = runtime + "/wayland-mutter";
    bool up = false;
    const double start = NowSeconds();
    while (!up && SecondsSince(start) < 60.0 && !WaitForExit(mutter, 0.1)) {
        up = access(socket.c_str(), F_OK) == 0;
    }
    if (up) {
        const CommandResult run = Execute({program, "--root"},
                                          {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket,
                                           "DISPLAY=:32767", "XSCREENSAVER_WINDOW", "SDL_VIDEODRIVER"},
                                          StuckSeconds);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "dominoes: this Wayland compositor has no layer shell (zwlr_layer_shell_v1), which "
                           "--root needs to draw on its desktop\n");
        EXPECT_EQ(run.out, "");
    }
    const std::string mutterSaid = up ? std::string() : ReadFile(mutter.stderrPath);
    StopTree(mutter, 10.0);
    RemoveTree(runtime);
    ASSERT_TRUE(up) << "mutter did not come up; it said: " << mutterSaid;
}
