// The saver when what it stands on fails or is missing: the X server going
// away at any moment of start-up or while drawing, and a session without a
// D-Bus session bus.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "child_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

const std::string program = DOMINOES_PROGRAM;

// The saver notices the loss at its next word with the server, within a
// frame or so; set-up work under way (compiling shaders, say) finishes first.
// The test prints the slowest time.
#ifdef DOMINOES_SANITIZED
constexpr int KillRounds = 1;
#else
constexpr int KillRounds = 3;
#endif
constexpr int KillMoments = 16;

// Ends our X server abruptly, as a crash or a logout does. Our own connection
// goes first: Xlib would end this test when it found it broken.
void KillXServer(XServer& x)
{
    if (x.display != nullptr) {
        XCloseDisplay(x.display);
        x.display = nullptr;
    }
    kill(x.process.pid, SIGKILL);
    WaitForExit(x.process, 10.0);
}

// Seconds from starting the full-screen saver to its first picture.
double StartUpSeconds()
{
    XServer x;
    EXPECT_TRUE(StartXServer(x, 640, 400));
    const double start = NowSeconds();
    ChildProcess saver = Spawn({program, "/s"});
    EXPECT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), 30.0)) << ReadFile(saver.stderrPath);
    const double seconds = SecondsSince(start);
    kill(saver.pid, SIGTERM);
    WaitForExit(saver, 10.0);
    Stop(saver);
    StopXServer(x);
    return seconds;
}

// The server is killed at moments spread over the saver's start-up and its
// first frames: before it connects, while SDL and the GL driver set up, while
// it draws. Every time the saver ends promptly, with status 1 and one line of
// its own, never a crash nor a message of a library's.
TEST(DisplayLoss, ServerKilledAtAnyMomentEndsTheSaverWithOneLineOfItsOwn)
{
    const double startUp = StartUpSeconds();
    double slowest = 0;
    for (int round = 0; round < KillRounds; ++round) {
        for (int moment = 0; moment < KillMoments; ++moment) {
            const double after = startUp * 1.25 * moment / (KillMoments - 1);
            SCOPED_TRACE("server killed " + std::to_string(after) + " s after the start, round " +
                         std::to_string(round + 1));
            XServer x;
            ASSERT_TRUE(StartXServer(x, 640, 400));
            ChildProcess saver = Spawn({program, "/s"});
            Pause(std::chrono::duration<double>(after));
            KillXServer(x);
            const double killed = NowSeconds();
            const std::optional<int> status = WaitForExit(saver, StuckSeconds);
            const double took = SecondsSince(killed);
            slowest = std::max(slowest, took);
            const std::string said = ReadFile(saver.stderrPath);
            EXPECT_EQ(status, 1) << "128 + n is signal n; it said: " << said;
            EXPECT_EQ(said.rfind("dominoes: ", 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            Stop(saver);
            StopXServer(x);
        }
    }
    std::printf("start-up %.3f s; slowest end after the server was killed: %.3f s\n", startUp, slowest);
}

// Processes whose environment holds `marker`: whatever the saver started.
std::vector<pid_t> ProcessesMarked(const std::string& marker)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (ReadFile(entry.path().string() + "/environ").find(marker) != std::string::npos) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

std::set<std::string> BusFilesInTmp()
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dbus-", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

class SessionBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartXServer(x)) << "Xvfb did not start";
        folder = MakeTempFolder();
    }
    void TearDown() override
    {
        Stop(saver);
        Stop(bus);
        StopXServer(x);
        RemoveTree(folder);
    }

    // Runs the saver in a fresh window until it has drawn.
    void RunSaver(const std::vector<std::string>& env)
    {
        const Window window = MakeWindow(x.display, 320, 200);
        saver = Spawn({program, "--window-id", std::to_string(window)}, env);
        ASSERT_TRUE(WaitForPicture(x.display, window, 30.0)) << ReadFile(saver.stderrPath);
    }
    void EndSaver()
    {
        kill(saver.pid, SIGTERM);
        EXPECT_EQ(WaitForExit(saver, StuckSeconds), 0) << ReadFile(saver.stderrPath);
    }

    XServer x;
    std::string folder;
    ChildProcess saver;
    ChildProcess bus;
};

// Without a bus address (a bare X session, a screen locker's saver, a greeter)
// the saver starts no bus daemon: nothing is left running, nothing is written
// in HOME or /tmp.
TEST_F(SessionBus, NoneIsStartedWhenNoneIsGiven)
{
    const std::string home = folder + "/home";
    std::filesystem::create_directory(home);
    const std::string marker = "DOMINOES_TEST_MARK=" + folder;
    const std::set<std::string> tmpBefore = BusFilesInTmp();
    RunSaver({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME=" + home, marker});
    EndSaver();

    const std::vector<pid_t> left = ProcessesMarked(marker);
    for (const pid_t pid : left) {
        kill(pid, SIGKILL);   // started by this test's saver: ours to end
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived the saver (a bus daemon and its launcher?)";
    EXPECT_TRUE(std::filesystem::is_empty(home)) << "something was written in HOME";
    std::vector<std::string> tmpNew;
    for (const std::string& name : BusFilesInTmp()) {
        if (tmpBefore.count(name) == 0) {
            tmpNew.push_back(name);
            RemoveTree("/tmp/" + name);   // the socket of a bus daemon this test's saver started
        }
    }
    EXPECT_TRUE(tmpNew.empty()) << "new in /tmp: " << (tmpNew.empty() ? "" : tmpNew.front());
}

// The process ids of the bus's connections, asked of the bus itself.
std::set<pid_t> BusClients(const std::string& address, const std::string& folder)
{
    const std::string listed = folder + "/names";
    ChildProcess list = Spawn({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"},
                              {}, listed);
    WaitForExit(list, 10.0);
    Stop(list);
    std::set<pid_t> pids;
    const std::string names = ReadFile(listed);
    for (std::size_t at = names.find("\":"); at != std::string::npos; at = names.find("\":", at + 1)) {
        const std::string name = names.substr(at + 1, names.find('"', at + 1) - at - 1);
        const std::string asked = folder + "/pid";
        ChildProcess pid = Spawn({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                  "string:" + name},
                                 {}, asked);
        WaitForExit(pid, 10.0);
        Stop(pid);
        const std::string reply = ReadFile(asked);
        if (const std::size_t number = reply.find("uint32 "); number != std::string::npos) {
            pids.insert(static_cast<pid_t>(std::stol(reply.substr(number + 7))));
        }
    }
    return pids;
}

// A bus that exists is used as before: named by the address, or at its usual
// place in $XDG_RUNTIME_DIR when no address is given.
TEST_F(SessionBus, AnExistingBusIsStillUsed)
{
    const std::string socket = folder + "/bus";
    const std::string address = "unix:path=" + socket;
    bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
    for (int attempt = 0; attempt < 200 && !std::filesystem::exists(socket); ++attempt) {
        Pause(25ms);
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << "dbus-daemon did not start: " << ReadFile(bus.stderrPath);

    const struct {
        std::vector<std::string> env;
        const char* how;
    } cases[] = {
        {{"DBUS_SESSION_BUS_ADDRESS=" + address}, "by its address"},
        {{"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + folder}, "in $XDG_RUNTIME_DIR"},
    };
    for (const auto& c : cases) {
        RunSaver(c.env);
        EXPECT_EQ(BusClients(address, folder).count(saver.pid), 1u) << "the saver did not use the bus " << c.how;
        EndSaver();
        Stop(saver);
    }
}

}  // namespace
