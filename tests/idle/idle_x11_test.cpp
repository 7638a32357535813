// `dominoes --idle` on X11: the idle time of a private Xvfb (MIT-SCREEN-SAVER),
// input through XTEST. The saver comes after the idle time and not before,
// ends on a key, comes back after the next idle time; the watcher holds no
// graphics while it waits; SIGTERM ends both, SIGKILL of the watcher still
// ends the saver, the display's end ends the watcher; a saver that fails is
// started again only after input and a new idle time; a signal between the
// fork and the exec of a saver ends the child before the saver runs.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "watcher_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

constexpr double Duration = 3.0;
// The saver starts when the idle time reaches the duration; measured from
// just after the input, which is a little later than the input itself.
constexpr double EarliestStart = Duration - 0.5;

class IdleOnX11 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartXServer(server, 640, 400)); }
    void TearDown() override
    {
        StopTree(watcher, 5.0);
        StopXServer(server);
    }

    std::vector<std::string> Environment(std::vector<std::string> more = {})
    {
        std::vector<std::string> env = NoSession();
        env.push_back("DISPLAY=" + server.name);
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // A key through XTEST, and when it was sent.
    double Input()
    {
        PressKey(server.display, XK_Shift_L);
        XSync(server.display, False);
        return NowSeconds();
    }

    // The next saver, started no earlier than the duration after `input`.
    pid_t NextSaver(double input)
    {
        const pid_t saver = WaitForSaver(watcher.pid, 60.0);
        const double after = SecondsSince(input);
        PrintSeconds("saver started after the last input", after);
        EXPECT_GE(after, EarliestStart) << "the saver came before the idle time was up";
        return saver;
    }

    XServer server;
    ChildProcess watcher;
    std::string said;
};

TEST_F(IdleOnX11, SaverAfterTheIdleTimeEndsOnInputAndComesBackSigtermEndsBoth)
{
    double input = Input();
    ASSERT_TRUE(StartWatcher(watcher, "3s", Environment(), said)) << said;
    EXPECT_NE(said.find("MIT-SCREEN-SAVER"), std::string::npos) << said;
    EXPECT_EQ(GraphicsMapped(watcher.pid), "") << "the waiting watcher holds graphics libraries";
    std::printf("resident memory of the waiting watcher: %.1f MiB\n", static_cast<double>(ResidentKib(watcher.pid)) / 1024);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t saver = NextSaver(input);
        ASSERT_GT(saver, 0) << ReadFile(watcher.stderrPath);
        const Window root = DefaultRootWindow(server.display);
        const double shown = NowSeconds();
        EXPECT_TRUE(WaitForPicture(server.display, root, 60.0, 200)) << "no dominoes on the screen";
        PrintSeconds("saver on screen after it started", SecondsSince(shown));
        // One saver at a time, whatever the idle time does meanwhile.
        EXPECT_EQ(Savers(watcher.pid).size(), 1U);
        input = Input();
        EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver did not end on a key";
        EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended with its saver; it said: "
                                                << ReadFile(watcher.stderrPath);
    }

    ASSERT_GT(NextSaver(input), 0);
    ExpectSigtermEndsWatcherAndSavers(watcher);
}

// A WAYLAND_DISPLAY left from an earlier login, naming no compositor: the X
// display's idle time is watched, and the saver it starts is shown there.
TEST_F(IdleOnX11, AWaylandDisplayNamingNoCompositorLeavesTheXIdleTimeInUse)
{
    const std::string runtime = MakeTempFolder();
    const double input = Input();
    ASSERT_TRUE(StartWatcher(watcher, "3s",
                             Environment({"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=" + runtime}), said))
        << said;
    EXPECT_NE(said.find("MIT-SCREEN-SAVER"), std::string::npos) << said;
    const pid_t saver = NextSaver(input);
    ASSERT_GT(saver, 0) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitForPicture(server.display, DefaultRootWindow(server.display), 60.0, 200))
        << "no dominoes on the X display; the watcher said: " << ReadFile(watcher.stderrPath);
    ExpectSigtermEndsWatcherAndSavers(watcher);
    RemoveTree(runtime);
}

TEST_F(IdleOnX11, KilledWatcherTakesItsSaverAlong)
{
    const double input = Input();
    ASSERT_TRUE(StartWatcher(watcher, "3s", Environment(), said)) << said;
    const pid_t saver = NextSaver(input);
    ASSERT_GT(saver, 0);
    Signal(watcher, SIGKILL);
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 128 + SIGKILL) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver outlived its killed watcher";
}

TEST_F(IdleOnX11, DisplayEndEndsTheWatcherAndItsSaver)
{
    const double input = Input();
    ASSERT_TRUE(StartWatcher(watcher, "3s", Environment(), said)) << said;
    const pid_t saver = NextSaver(input);
    ASSERT_GT(saver, 0);
    XCloseDisplay(server.display);   // the test's own connection would end the test
    server.display = nullptr;
    Stop(server.process);            // SIGKILL: the server ends without a word
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds));
    said = ReadFile(watcher.stderrPath);
    EXPECT_EQ(Count(said, "the session went away (the X display closed)"), 1) << said;
}

TEST_F(IdleOnX11, FailedSaverWaitsForInputAndANewIdleTime)
{
    // A driver SDL does not have: the saver cannot show and ends with status
    // 1 at once; the watcher, which uses no SDL, runs on.
    double input = Input();
    ASSERT_TRUE(StartWatcher(watcher, "1s", Environment({"SDL_VIDEODRIVER=none-such"}), said)) << said;
    const std::string failure = "the saver ended with status 1";
    const auto failures = [&] { return Count(ReadFile(watcher.stderrPath), failure); };
    const double start = NowSeconds();
    while (failures() < 1 && SecondsSince(start) < 60.0) {
        Pause(50ms);
    }
    ASSERT_EQ(failures(), 1) << ReadFile(watcher.stderrPath);
    // Idle all along: three more durations and no second try.
    Pause(3s);
    EXPECT_EQ(failures(), 1) << "a failed saver was started again without input";
    input = Input();
    while (failures() < 2 && SecondsSince(input) < 60.0) {
        Pause(50ms);
    }
    EXPECT_EQ(failures(), 2) << "no new saver after input and a new idle time";
    EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended; it said: " << ReadFile(watcher.stderrPath);
}

TEST_F(IdleOnX11, SignalBetweenForkAndExecEndsTheChild)
{
    // SIGTERM asks the child to end; SIGKILL leaves it the parent-death signal.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = MakeTempFolder();
        const std::string childFile = folder + "/child";
        std::vector<std::string> env = Environment({"DOMINOES_TEST_BEFORE_EXEC=" + childFile});
        PreloadSaverStartShim(env);
        ASSERT_TRUE(StartWatcher(watcher, "1s", env, said)) << said;
        pid_t child = -1;
        const double start = NowSeconds();
        while (child <= 0 && SecondsSince(start) < 60.0) {
            Pause(20ms);
            child = std::atoi(ReadFile(childFile).c_str());
        }
        ASSERT_GT(child, 0) << "no saver started: " << ReadFile(watcher.stderrPath);
        Signal(watcher, signal);
        EXPECT_EQ(WaitForExit(watcher, StuckSeconds), signal == SIGTERM ? 0 : 128 + SIGKILL);
        EXPECT_TRUE(WaitUntilGone(child, StuckSeconds)) << "the saver ran on without its watcher";
        if (Running(child)) {
            kill(child, SIGKILL);   // started by this test's watcher
        }
        RemoveTree(folder);
    }
}

TEST(IdleWithoutSession, OneLineNamesWhatWasLookedFor)
{
    CommandResult run = Execute({DOMINOES_PROGRAM, "--idle", "5"}, NoSession(), StuckSeconds);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1) << run.err;
    for (const char* part : {"no idle time to watch", "session bus", "WAYLAND_DISPLAY", "DISPLAY"}) {
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " in: " << run.err;
    }

    run = Execute({DOMINOES_PROGRAM, "--idle", "25h"}, NoSession(), StuckSeconds);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1) << run.err;
    EXPECT_NE(run.err.find("'25h' is not a duration"), std::string::npos) << run.err;
}

// The idle watcher and the window systems' hosts are modules beside the
// program (or where the package puts them): a program without one, with one
// that is not a module, or with one of another build (the same sources with
// another build id), says so in one line and fails in the modes that need
// it, whatever the session.
TEST(IdleWithoutSession, AMissingOrBrokenModuleIsOneLineAndStatus1)
{
    // What lies beside the program instead of the module.
    const std::string nothing;
    const std::string anotherBuild = "another build";
    const struct {
        const char* mode;
        const char* moduleFile;
        std::string module;
        const char* said;
    } cases[] = {
        {"--idle", "dominoes-idle.so", nothing, "no dominoes-idle.so in "},
        {"--idle", "dominoes-idle.so", "not a module", "cannot load the idle watcher: "},
        {"--idle", "dominoes-idle.so", anotherBuild,
         "/dominoes-idle.so is of another build than this program (build id another-build, the program's "},
        {"/s", "dominoes-windows.so", nothing, "no dominoes-windows.so in "},
        {"--window", "dominoes-windows.so", "not a module", "cannot load the window systems' hosts: "},
        {"/s", "dominoes-windows.so", anotherBuild,
         "/dominoes-windows.so is of another build than this program (build id another-build, the program's "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with " + (c.module.empty() ? "no module" : c.module));
        // Deep enough that the way to the installed modules' folder stays
        // inside the test's folder: an installed package is not found.
        const std::string folder = MakeTempFolder();
        const std::string programFolder = folder + "/usr/libexec/xscreensaver/deeper";
        std::filesystem::create_directories(programFolder);
        const std::string program = programFolder + "/dominoes";
        std::filesystem::copy_file(DOMINOES_PROGRAM, program);
        const std::string module = programFolder + "/" + c.moduleFile;
        if (c.module == anotherBuild) {
            std::filesystem::copy_file(std::string(ANOTHER_BUILD) + "/" + c.moduleFile, module);
        } else if (!c.module.empty()) {
            std::FILE* file = std::fopen(module.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs(c.module.c_str(), file);
            std::fclose(file);
        }
        const std::vector<std::string> args =
            c.mode == std::string("--idle") ? std::vector<std::string>{program, "--idle", "5"}
                                            : std::vector<std::string>{program, c.mode};
        const CommandResult run = Execute(args, NoSession(), StuckSeconds);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(Count(run.err, "\n"), 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        RemoveTree(folder);
    }
}

}  // namespace
