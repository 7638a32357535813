// `dominoes --idle` on GNOME: Mutter headless on a private session bus, the
// screen seen through its screen cast, input injected through its
// RemoteDesktop API. The saver shows after the idle time and not before,
// ends on input, comes back; a session-manager idle inhibitor (a video
// playing) keeps it away; GNOME's screen shield ends it and keeps it away;
// SIGTERM ends both; the compositor's end ends the saver and the watcher
// with one line (on X11 GNOME Shell restarts: idle_gnome_stand_in_test.cpp);
// a duration GNOME's own blanking comes before is named at start.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "gnome_session.h"
#include "watcher_process.h"

using namespace std::chrono_literals;

namespace {

// The saver starts when the idle time reaches the duration; measured from
// just after the input, which is a little later than the input itself.
constexpr double StartSlack = 0.5;
constexpr int SpaceKey = 57;

class IdleOnGnome : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = MissingGnomeTools();
        if (!missing.empty()) {
            GTEST_SKIP() << "no GNOME tests: not installed: " << missing << " (scripts/install-deps.sh installs them)";
        }
        const double start = NowSeconds();
        ASSERT_TRUE(StartGnome(gnome)) << "the GNOME compositor did not start";
        PrintSeconds("GNOME compositor up", SecondsSince(start));
    }
    void TearDown() override
    {
        StopTree(watcher, 5.0);
        for (ChildProcess& helper : helpers) {
            Stop(helper);
        }
        StopGnome(gnome);
    }

    std::vector<std::string> Environment()
    {
        std::vector<std::string> env = NoSession();
        for (const std::string& variable : GnomeClientEnvironment(gnome)) {
            env.push_back(variable);
        }
        // GNOME's settings at their defaults, written nowhere.
        env.push_back("GSETTINGS_BACKEND=memory");
        return env;
    }

    double Input(int key = SpaceKey)
    {
        EXPECT_TRUE(SendInput(gnome, "key " + std::to_string(key)));
        return NowSeconds();
    }

    bool Start(const std::string& duration)
    {
        // The tests' durations are in seconds: "3s".
        seconds = std::stod(duration);
        const bool started = StartWatcher(watcher, duration, Environment(), said);
        EXPECT_NE(said.find("GNOME's idle monitor"), std::string::npos) << said;
        return started;
    }

    pid_t NextSaver(double input, double timeout = 60.0)
    {
        const pid_t saver = WaitForSaver(watcher.pid, timeout);
        if (saver > 0) {
            PrintSeconds("saver started after the last input", SecondsSince(input));
            EXPECT_GE(SecondsSince(input), seconds - StartSlack) << "the saver came before the idle time was up";
        }
        return saver;
    }

    bool SaverOnScreen(double seconds = 60.0)
    {
        const double start = NowSeconds();
        Screenshot shot;
        while (SecondsSince(start) < seconds) {
            if (CaptureScreen(gnome, shot) && ColouredPixels(shot) > 50) {
                PrintSeconds("saver on screen (as the screen cast shows) after", SecondsSince(start));
                return true;
            }
            Pause(100ms);
        }
        return false;
    }

    GnomeSession gnome;
    ChildProcess watcher;
    std::vector<ChildProcess> helpers;
    std::string said;
    double seconds = 0;   // the watcher's duration
};

TEST_F(IdleOnGnome, SaverAfterTheIdleTimeEndsOnAKeyAndComesBackSigtermEndsBoth)
{
    double input = Input();
    ASSERT_TRUE(Start("3s")) << said;
    EXPECT_EQ(GraphicsMapped(watcher.pid), "") << "the waiting watcher holds graphics libraries";
    EXPECT_EQ(said.find("blanks"), std::string::npos) << said;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t saver = NextSaver(input);
        ASSERT_GT(saver, 0) << ReadFile(watcher.stderrPath);
        EXPECT_TRUE(SaverOnScreen()) << "no dominoes on the screen";
        input = Input();
        // Headless Mutter does not always deliver the first key to the
        // saver's new window (here about one run in two, as if it had not
        // been given the keyboard focus); a user whose key did nothing moves
        // the pointer. Printed, so that the log shows how often.
        if (!WaitUntilGone(saver, 5.0)) {
            std::printf("the key did not end the saver; moving the pointer\n");
            // The first motion only tells a Wayland window where the pointer is.
            EXPECT_TRUE(SendInput(gnome, "rel 60 40"));
            EXPECT_TRUE(SendInput(gnome, "rel 60 40"));
            input = NowSeconds();
        }
        EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver did not end on input";
        EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended with its saver; it said: "
                                                << ReadFile(watcher.stderrPath);
    }
    ASSERT_GT(NextSaver(input), 0);
    ExpectSigtermEndsWatcherAndSavers(watcher);
}

TEST_F(IdleOnGnome, IdleInhibitorKeepsTheSaverAway)
{
    if (!gnome.sessionManager) {
        GTEST_SKIP() << "no gnome-session (gnome-session-bin) for idle inhibitors";
    }
    helpers.push_back(StartGnomeHelper(gnome, "idle_inhibitor.py", "inhibited"));
    ASSERT_GT(helpers.back().pid, 0);
    Input();
    ASSERT_TRUE(Start("2s")) << said;
    EXPECT_EQ(WaitForSaver(watcher.pid, 8.0), -1) << "a saver while idle was inhibited";
    const double dropped = NowSeconds();
    Stop(helpers.back());   // the player ends: its inhibitor goes with its connection
    const pid_t saver = WaitForSaver(watcher.pid, 60.0);
    EXPECT_GT(saver, 0) << "no saver once the inhibitor was dropped";
    PrintSeconds("saver started after the inhibitor was dropped", SecondsSince(dropped));
}

TEST_F(IdleOnGnome, ScreenShieldEndsTheSaverAndKeepsItAway)
{
    helpers.push_back(StartGnomeHelper(gnome, "screen_shield.py", "owned"));
    ASSERT_GT(helpers.back().pid, 0);
    const auto shield = [&](bool up) {
        const CommandResult set = Execute({"gdbus", "call", "--session", "--dest", "org.gnome.ScreenSaver",
                                           "--object-path", "/org/gnome/ScreenSaver", "--method",
                                           "org.gnome.ScreenSaver.SetActive", up ? "true" : "false"},
                                          {"DBUS_SESSION_BUS_ADDRESS=" + gnome.busAddress}, 20.0);
        EXPECT_EQ(set.status, 0) << set.err;
    };
    double input = Input();
    ASSERT_TRUE(Start("2s")) << said;
    const pid_t saver = NextSaver(input);
    ASSERT_GT(saver, 0);
    shield(true);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver runs on behind the shield";
    EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended; it said: " << ReadFile(watcher.stderrPath);
    // Unlocking takes input; idle again with the shield still up: no saver.
    input = Input();
    EXPECT_EQ(WaitForSaver(watcher.pid, 5.0), -1) << "a saver behind the shield";
    shield(false);
    input = Input();
    EXPECT_GT(NextSaver(input), 0) << "no saver once the shield went down";
    EXPECT_EQ(Count(ReadFile(watcher.stderrPath), "status"), 0) << "a saver ended by the shield is no failure";

    // A watcher started while the shield is up sees it at once.
    Signal(watcher, SIGTERM);
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << ReadFile(watcher.stderrPath);
    shield(true);
    input = Input();
    ASSERT_TRUE(Start("1s")) << said;
    EXPECT_EQ(WaitForSaver(watcher.pid, 4.0), -1) << "a saver behind a shield that was up before";
}

// Under Wayland Mutter is the display: killed, it does not come back, and the
// watcher does not wait for its idle monitor.
TEST_F(IdleOnGnome, CompositorEndEndsTheWatcherAndItsSaverWithOneLine)
{
    const double input = Input();
    ASSERT_TRUE(Start("3s")) << said;
    const pid_t saver = NextSaver(input);
    ASSERT_GT(saver, 0);
    Stop(gnome.mutter);   // SIGKILL
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver was left running";
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << "the watcher outlived its display: " << ReadFile(watcher.stderrPath);
    said = ReadFile(watcher.stderrPath);
    EXPECT_EQ(Count(said, "dominoes: the session went away (the Wayland display closed); ending\n"), 1) << said;
    EXPECT_EQ(Count(said, "waiting for it to come back"), 0) << said;
}

TEST_F(IdleOnGnome, DurationNotShorterThanGnomesBlankingIsNamedAtStart)
{
    // GNOME blanks after 5 minutes by default.
    for (const auto& [duration, named] : {std::pair{"300s", true}, std::pair{"3600s", true}, std::pair{"299s", false}}) {
        Input();
        ASSERT_TRUE(Start(duration)) << said;
        Pause(500ms);
        said = ReadFile(watcher.stderrPath);
        EXPECT_EQ(Count(said, "GNOME blanks the screen after 5 min"), named ? 1 : 0) << duration << ": " << said;
        EXPECT_EQ(Count(said, "\n"), named ? 2 : 1) << said;
        EXPECT_FALSE(WaitForExit(watcher, 0.0)) << duration << ": the watcher runs on; it said: "
                                                << ReadFile(watcher.stderrPath);
        Signal(watcher, SIGTERM);
        EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << ReadFile(watcher.stderrPath);
    }
}

}  // namespace
