// `dominoes --idle` on a Wayland compositor without GNOME's idle monitor: a
// private headless sway 1.7, which offers org_kde_kwin_idle. The saver shows
// after the idle time and not before, ends on a key (wtype), comes back;
// SIGTERM ends both; the compositor's end ends the watcher and its saver.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "sway_compositor.h"
#include "sway_test.h"
#include "watcher_process.h"

using namespace std::chrono_literals;

namespace {

// The compositor counts from the moment the watcher asks; measured from just
// before the watcher starts, so no slack is needed.
constexpr double Duration = 3.0;

class IdleOnSway : public SwayTest {
protected:
    IdleOnSway() : SwayTest(DOMINOES_PROGRAM) {}

    void TearDown() override
    {
        StopTree(watcher, 5.0);
        SwayTest::TearDown();
    }

    bool Start()
    {
        std::vector<std::string> env = NoSession();
        for (const std::string& variable : ClientEnvironment(sway)) {
            env.push_back(variable);
        }
        const bool started = StartWatcher(watcher, "3s", env, said);
        EXPECT_NE(said.find("org_kde_kwin_idle"), std::string::npos) << said;
        return started;
    }

    // A new keyboard reaches the saver as its own event, which ends nothing;
    // the key comes a moment later, as a user's would.
    double Input()
    {
        EXPECT_EQ(RunClient(sway, {"wtype", "-s", "300", "-k", "space"}), 0);
        return NowSeconds();
    }

    pid_t NextSaver(double since)
    {
        const pid_t saver = WaitForSaver(watcher.pid, 60.0);
        if (saver > 0) {
            PrintSeconds("saver started after", SecondsSince(since));
            EXPECT_GE(SecondsSince(since), Duration) << "the saver came before the idle time was up";
        }
        return saver;
    }

    bool SaverOnScreen()
    {
        const double start = NowSeconds();
        Screenshot shot;
        while (SecondsSince(start) < 60.0) {
            if (TakeScreenshot(sway, "HEADLESS-1", shot) && ColouredPixels(shot) > 50) {
                PrintSeconds("saver on screen after", SecondsSince(start));
                return true;
            }
            Pause(100ms);
        }
        return false;
    }

    ChildProcess watcher;
    std::string said;
};

TEST_F(IdleOnSway, SaverAfterTheIdleTimeEndsOnAKeyAndComesBackSigtermEndsBoth)
{
    double since = NowSeconds();
    ASSERT_TRUE(Start()) << said;
    EXPECT_EQ(GraphicsMapped(watcher.pid), "") << "the waiting watcher holds graphics libraries";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t saver = NextSaver(since);
        ASSERT_GT(saver, 0) << ReadFile(watcher.stderrPath);
        EXPECT_TRUE(SaverOnScreen()) << "no dominoes on the screen";
        since = NowSeconds();
        Input();
        EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver did not end on a key";
        EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended with its saver; it said: "
                                                << ReadFile(watcher.stderrPath);
    }
    ASSERT_GT(NextSaver(since), 0);
    ExpectSigtermEndsWatcherAndSavers(watcher);
}

TEST_F(IdleOnSway, CompositorEndEndsTheWatcherAndItsSaver)
{
    const double since = NowSeconds();
    ASSERT_TRUE(Start()) << said;
    const pid_t saver = NextSaver(since);
    ASSERT_GT(saver, 0);
    Stop(sway.process);   // SIGKILL
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver was left running";
    said = ReadFile(watcher.stderrPath);
    EXPECT_EQ(Count(said, "the session went away (the Wayland display closed)"), 1) << said;
}

}  // namespace
