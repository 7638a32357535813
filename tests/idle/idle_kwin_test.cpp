// `dominoes --idle` on KWin, which offers ext-idle-notify-v1 as well as
// org_kde_kwin_idle: the watcher takes ext-idle-notify-v1, the saver starts
// after the idle time and not before, SIGTERM ends both, and KWin's end ends
// the watcher and its saver. (Input is tested on sway and GNOME: KWin takes
// injected input only from its own fake-input protocol.)

#include <gtest/gtest.h>
#include <signal.h>

#include "kwin_compositor.h"
#include "watcher_process.h"

namespace {

constexpr double Duration = 2.0;   // counted from when the watcher asks

class IdleOnKwin : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = MissingKwin();
        if (!missing.empty()) {
            GTEST_SKIP() << "no KWin tests: not installed: " << missing << " (scripts/install-deps.sh installs it)";
        }
        ASSERT_TRUE(StartKwin(kwin)) << "KWin did not start";
    }
    void TearDown() override
    {
        StopTree(watcher, 5.0);
        StopKwin(kwin);
    }

    pid_t StartAndWaitForSaver()
    {
        std::vector<std::string> env = NoSession();
        for (const std::string& variable : KwinClientEnvironment(kwin)) {
            env.push_back(variable);
        }
        const double start = NowSeconds();
        std::string said;
        EXPECT_TRUE(StartWatcher(watcher, "2s", env, said)) << said;
        EXPECT_NE(said.find("ext-idle-notify-v1"), std::string::npos) << said;
        const pid_t saver = WaitForSaver(watcher.pid, 60.0);
        EXPECT_GT(saver, 0) << ReadFile(watcher.stderrPath);
        PrintSeconds("saver started after", SecondsSince(start));
        EXPECT_GE(SecondsSince(start), Duration) << "the saver came before the idle time was up";
        return saver;
    }

    KwinCompositor kwin;
    ChildProcess watcher;
};

TEST_F(IdleOnKwin, ExtIdleNotifyStartsTheSaverSigtermEndsBoth)
{
    const pid_t saver = StartAndWaitForSaver();
    ASSERT_GT(saver, 0);
    Signal(watcher, SIGTERM);
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver outlived its watcher";
}

TEST_F(IdleOnKwin, CompositorEndEndsTheWatcherAndItsSaver)
{
    const pid_t saver = StartAndWaitForSaver();
    ASSERT_GT(saver, 0);
    Stop(kwin.process);   // SIGKILL
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver was left running";
    EXPECT_EQ(Count(ReadFile(watcher.stderrPath), "the session went away (the Wayland display closed)"), 1)
        << ReadFile(watcher.stderrPath);
}

}  // namespace
