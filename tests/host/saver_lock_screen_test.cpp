// --root behind a Wayland lock screen. swaylock-plugin locks a private
// headless sway 1.8 (ext-session-lock-v1, which Debian 12's sway 1.7 lacks)
// and runs the saver as its plugin: on a connection handed down through
// WAYLAND_SOCKET, to a small compositor of its own that forwards the
// outputs, xdg-output and the layer shell, and sends events our own
// compositor tests never do. It starts the plugin again whenever it dies, so
// a saver that aborts at once still shows a picture now and then; the test
// holds the plugin to one process id for the whole lock.
//
// sway 1.8's screencopy shows what the lock surface shows, so grim sees the
// saver's picture through the lock.
//
// Neither sway 1.8 nor swaylock-plugin is packaged for Debian 12: the test
// runs where DOMINOES_SWAY18_PREFIX names a prefix holding both (see
// docs/testing.md), and skips elsewhere.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "sway_compositor.h"
#include "sway_test.h"

using namespace std::chrono_literals;

namespace {

const std::string program = DOMINOES_PROGRAM;

// The dominoes' shading gives many colours; the red of a lock whose locker
// died, or the lock's own fallback, gives one or a few.
bool ShowsDominoes(const Screenshot& shot)
{
    std::set<std::uint32_t> colours;
    for (int y = 0; y < shot.height; y += 8) {
        for (int x = 0; x < shot.width; x += 8) {
            colours.insert(shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                                       static_cast<std::size_t>(x)] &
                           0xFFFFFF);
        }
    }
    return ColouredPixels(shot) > 50 && colours.size() > 32;
}

// The ids swaylock-plugin gave the plugins it started, in order, from its
// log: one line "Forked background plugin (pid = N): COMMAND" each.
std::vector<pid_t> PluginsStarted(const std::string& log)
{
    static const std::string marker = "Forked background plugin (pid = ";
    std::vector<pid_t> pids;
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        pids.push_back(static_cast<pid_t>(std::atoi(log.c_str() + at + marker.size())));
    }
    return pids;
}

// The last `count` lines of a log.
std::string Tail(const std::string& log, std::size_t count)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::string tail;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        tail += lines[i] + "\n";
    }
    return tail;
}

// Whether the process runs (a zombie has ended).
bool Runs(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The command line swaylock-plugin hands to `sh -c`: exec, so that the id
// it reports is the saver's own.
std::string PluginCommand()
{
    std::string quoted = "'";
    for (const char c : program) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return "exec " + quoted + "' --root";
}

class LockScreenSaver : public SwayTest {
protected:
    LockScreenSaver() : SwayTest(DOMINOES_PROGRAM) {}

    void SetUp() override
    {
        const char* prefix = std::getenv("DOMINOES_SWAY18_PREFIX");
        if (prefix == nullptr || *prefix == '\0') {
            GTEST_SKIP() << "no lock-screen test: set DOMINOES_SWAY18_PREFIX to a prefix with sway 1.8 and "
                            "swaylock-plugin (docs/testing.md says how to build one)";
        }
        sway.binary = std::string(prefix) + "/bin/sway";
        locker = std::string(prefix) + "/bin/swaylock-plugin";
        for (const std::string& tool : {sway.binary, locker}) {
            ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "DOMINOES_SWAY18_PREFIX has no " << tool;
        }
        // The saver is swaylock-plugin's child and outlives it when the lock
        // ends: as the subreaper the test gets it, and reaps it, rather than
        // leaving a zombie to an init that may not.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        SwayTest::SetUp();
    }
    void TearDown() override
    {
        StopTree(lock, 5.0);
        if (plugin > 0 && Runs(plugin)) {
            kill(plugin, SIGKILL);
        }
        SwayTest::TearDown();
        // What came to the test as subreaper; everything it started itself is
        // reaped already.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    std::string Log() { return ReadFile(lock.stderrPath); }

    // Waits until the output shows the dominoes.
    bool WaitForPicture(Screenshot& shot, double seconds = 30.0)
    {
        const double start = NowSeconds();
        while (SecondsSince(start) < seconds) {
            if (TakeScreenshot(sway, "HEADLESS-1", shot) && ShowsDominoes(shot)) {
                return true;
            }
            Pause(100ms);
        }
        return false;
    }

    // The picture changes within a few seconds.
    bool Moves(const Screenshot& before)
    {
        Screenshot after;
        for (int attempt = 0; attempt < 30; ++attempt) {
            Pause(100ms);
            if (TakeScreenshot(sway, "HEADLESS-1", after) && after.pixels != before.pixels) {
                return true;
            }
        }
        return false;
    }

    std::string locker;   // swaylock-plugin
    ChildProcess lock;
    pid_t plugin = -1;    // the saver, as swaylock-plugin started it
};

// Locked: the dominoes on the output and moving, drawn by one saver process
// for the whole lock; unlocked: swaylock-plugin gone, and the saver with it.
TEST_F(LockScreenSaver, MovesBehindTheLockInOneProcessUntilUnlocked)
{
    Screenshot shot;
    ASSERT_TRUE(TakeScreenshot(sway, "HEADLESS-1", shot));
    ASSERT_EQ(ColouredPixels(shot), 0) << "the unlocked desktop already shows colours";

    lock = Spawn({locker, "--command", PluginCommand()}, ClientEnvironment(sway));
    ASSERT_GT(lock.pid, 0);
    const double start = NowSeconds();
    while (PluginsStarted(Log()).empty() && SecondsSince(start) < 20.0 && !WaitForExit(lock, 0.1)) {
    }
    ASSERT_FALSE(PluginsStarted(Log()).empty()) << "swaylock-plugin started no plugin; it said:\n" << Tail(Log(), 20);
    plugin = PluginsStarted(Log()).front();

    const bool shown = WaitForPicture(shot);
    EXPECT_TRUE(shown) << "no picture behind the lock";
    if (shown) {
        PrintSeconds("the dominoes showed behind the lock after", SecondsSince(start));
    }
    EXPECT_TRUE(Moves(shot)) << "the picture behind the lock stands still";
    // A few seconds more of drawing, through the forwarded frame callbacks.
    Pause(3s);
    EXPECT_TRUE(WaitForPicture(shot, 5.0)) << "the picture went";
    EXPECT_TRUE(Moves(shot)) << "the picture stopped";

    const std::string locked = Log();
    EXPECT_EQ(PluginsStarted(locked).size(), 1u) << "swaylock-plugin started the saver again and again";
    EXPECT_TRUE(Runs(plugin)) << "the first saver, pid " << plugin << ", ended";
    EXPECT_EQ(locked.find("dominoes:"), std::string::npos) << "the saver complained";
    if (HasFailure()) {
        std::printf("the end of what swaylock-plugin and the saver said:\n%s", Tail(locked, 20).c_str());
    }

    // SIGUSR1 is swaylock's unlock: the session lock is released, the
    // connection handed down closes, and the saver ends.
    Signal(lock, SIGUSR1);
    const double unlocking = NowSeconds();
    EXPECT_EQ(WaitForExit(lock, StuckSeconds), 0) << "swaylock-plugin did not unlock; it said:\n" << Tail(Log(), 20);
    while (Runs(plugin) && SecondsSince(unlocking) < StuckSeconds) {
        waitpid(plugin, nullptr, WNOHANG);   // reaped here if it outlived swaylock-plugin
        Pause(10ms);
    }
    EXPECT_FALSE(Runs(plugin)) << "the saver outlived the lock; it said:\n" << Tail(Log(), 20);
    PrintSeconds("the saver ended after the unlock", SecondsSince(unlocking));
    const std::string afterwards = Tail(Log().substr(locked.size()), 20);
    std::printf("after the unlock, swaylock-plugin and the saver said:\n%s", afterwards.c_str());

    // sway shows its desktop again, not the red of a lock whose locker died.
    bool desktop = false;
    const double unlocked = NowSeconds();
    while (!desktop && SecondsSince(unlocked) < 10.0) {
        desktop = TakeScreenshot(sway, "HEADLESS-1", shot) && ColouredPixels(shot) == 0;
    }
    EXPECT_TRUE(desktop) << "the output still shows colours after the unlock: the saver, or sway's red for a "
                            "lock whose locker died";
}

}  // namespace
