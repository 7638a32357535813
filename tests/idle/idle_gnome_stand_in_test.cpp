// `dominoes --idle` with stand-ins for GNOME Shell's idle monitor and screen
// shield (tests/support/gnome/) on a private session bus, for what the real
// ones cannot be made to do on demand; the saver shows on a private Xvfb.
// GNOME Shell restarting (its services killed and started again) leaves the
// watcher waiting, and it starts the saver after the next idle period; the
// bus closing, or the X display's end, ends the watcher with one line; a
// saver that does not end on SIGTERM when the shield comes up is killed.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "gnome_session.h"
#include "watcher_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

constexpr double Duration = 2.0;
// The saver starts when the idle time reaches the duration; measured from
// just after the input, which is a little later than the input itself.
constexpr double EarliestStart = Duration - 0.5;

class IdleOnStandIns : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"dbus-daemon", "gdbus"}) {
            if (!OnPath(tool)) {
                GTEST_SKIP() << "no " << tool << " (scripts/install-deps.sh installs it)";
            }
        }
        ASSERT_TRUE(StartXServer(server, 640, 400));
        ASSERT_TRUE(StartGnomeBus(bus)) << "no session bus";
        StartMonitor();
    }
    void TearDown() override
    {
        StopTree(watcher, 5.0);
        Stop(monitor);
        Stop(shield);
        StopGnome(bus);
        StopXServer(server);
    }

    void StartMonitor()
    {
        monitor = StartGnomeHelper(bus, "idle_monitor.py", "owned");
        ASSERT_GT(monitor.pid, 0) << "the stand-in idle monitor did not start";
    }

    std::vector<std::string> Environment()
    {
        std::vector<std::string> env = NoSession();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.busAddress);
        env.push_back("DISPLAY=" + server.name);
        env.push_back("GSETTINGS_BACKEND=memory");
        return env;
    }

    bool Start(const std::vector<std::string>& env)
    {
        const bool started = StartWatcher(watcher, "2s", env, said);
        EXPECT_NE(said.find("idle time from GNOME's idle monitor"), std::string::npos) << said;
        return started;
    }

    bool Call(const std::string& name, const std::string& path, const std::string& method,
              const std::vector<std::string>& args = {})
    {
        std::vector<std::string> command = {"gdbus", "call",          "--session", "--dest", name,
                                            "--object-path", path, "--method", method};
        command.insert(command.end(), args.begin(), args.end());
        const CommandResult call = Execute(command, {"DBUS_SESSION_BUS_ADDRESS=" + bus.busAddress}, 20.0);
        EXPECT_EQ(call.status, 0) << method << ": " << call.err;
        return call.status == 0;
    }

    // Input as the idle monitor sees it, and when it came.
    double Input()
    {
        Call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
             "org.gnome.Mutter.IdleMonitor.ResetIdletime");
        return NowSeconds();
    }

    void RaiseShield(bool up)
    {
        Call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.SetActive",
             {up ? "true" : "false"});
    }

    // The next saver, started no earlier than the duration after `since`.
    pid_t NextSaver(double since)
    {
        const pid_t saver = WaitForSaver(watcher.pid, 60.0);
        const double after = SecondsSince(since);
        PrintSeconds("saver started after the idle time began", after);
        EXPECT_GE(after, EarliestStart) << "the saver came before the idle time was up";
        return saver;
    }

    std::string Said() { return said = ReadFile(watcher.stderrPath); }

    XServer server;
    GnomeSession bus;
    ChildProcess monitor;
    ChildProcess shield;
    ChildProcess watcher;
    std::string said;
};

TEST_F(IdleOnStandIns, ShellRestartLeavesTheWatcherWaitingAndTheSaverComesAfterTheNextIdleTime)
{
    shield = StartGnomeHelper(bus, "screen_shield.py", "owned");
    ASSERT_GT(shield.pid, 0);
    ASSERT_TRUE(Start(Environment())) << said;
    const struct {
        const char* what;
        bool shieldUp;   // GNOME's lock screen is up when the shell ends
    } rounds[] = {{"the saver running", false}, {"the shield up", true}};
    int restarts = 0;
    double idleSince = Input();
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.what);
        const pid_t saver = NextSaver(idleSince);
        ASSERT_GT(saver, 0) << Said();
        if (round.shieldUp) {
            RaiseShield(true);
            EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "the saver runs on behind the shield";
        }
        // The shell ends, and its services with it.
        Stop(monitor);
        Stop(shield);
        EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver runs on while the idle monitor is gone";
        said = WaitForSaid(watcher, "GNOME's idle monitor left the session bus", restarts + 1, StuckSeconds);
        EXPECT_EQ(Count(said, "GNOME's idle monitor left the session bus"), restarts + 1) << said;
        EXPECT_FALSE(WaitForExit(watcher, 1.0)) << "the watcher ended with GNOME Shell: " << Said();
        // It comes back; its idle time starts afresh.
        shield = StartGnomeHelper(bus, "screen_shield.py", "owned");
        StartMonitor();
        idleSince = Input();
        ++restarts;
    }
    ASSERT_GT(NextSaver(idleSince), 0) << Said();
    EXPECT_EQ(Count(Said(), "GNOME's idle monitor is back"), restarts) << said;
    EXPECT_EQ(Count(said, "status"), 0) << "a saver ended by the watcher is no failure: " << said;
    ExpectSigtermEndsWatcherAndSavers(watcher);
}

TEST_F(IdleOnStandIns, BusClosingEndsTheWatcherAndItsSaverWithOneLine)
{
    ASSERT_TRUE(Start(Environment())) << said;
    const pid_t saver = NextSaver(Input());
    ASSERT_GT(saver, 0) << Said();
    Stop(bus.processes.front());   // the bus daemon
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << Said();
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver was left running";
    const std::string lines = Said().substr(said.find('\n') + 1);
    EXPECT_EQ(lines, "dominoes: the session went away (its bus closed); ending\n") << said;
}

// The display the watcher was started in ends while the idle monitor stays
// on the bus: the session is over, not waiting for GNOME Shell.
TEST_F(IdleOnStandIns, DisplayEndEndsTheWatcherAndItsSaverWithOneLine)
{
    ASSERT_TRUE(Start(Environment())) << said;
    const pid_t saver = NextSaver(Input());
    ASSERT_GT(saver, 0) << Said();
    XCloseDisplay(server.display);   // the test's own connection would end the test
    server.display = nullptr;
    Stop(server.process);            // SIGKILL: the server ends without a word
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << "the watcher outlived its display: " << Said();
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver was left running";
    EXPECT_EQ(Count(Said(), "dominoes: the session went away (the X display closed); ending\n"), 1) << said;
}

TEST_F(IdleOnStandIns, SaverDeafToSigtermIsKilledWhenTheShieldComesUp)
{
    shield = StartGnomeHelper(bus, "screen_shield.py", "owned");
    ASSERT_GT(shield.pid, 0);
    std::vector<std::string> env = Environment();
    PreloadSaverStartShim(env);
    env.push_back("DOMINOES_TEST_DEAF_SAVER=1");
    ASSERT_TRUE(Start(env)) << said;
    const pid_t saver = NextSaver(Input());
    ASSERT_GT(saver, 0) << Said();
    // Deaf once it runs: before, SIGTERM ends it as any program.
    EXPECT_TRUE(WaitForPicture(server.display, DefaultRootWindow(server.display), 60.0, 200)) << "no saver on screen";
    const double raised = NowSeconds();
    RaiseShield(true);
    EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "a saver deaf to SIGTERM runs on behind the shield";
    PrintSeconds("deaf saver gone after the shield came up", SecondsSince(raised));
    EXPECT_EQ(Count(Said(), "the saver did not end within 5 s of SIGTERM; killing it"), 1) << said;
    EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended with its saver";
}

}  // namespace
