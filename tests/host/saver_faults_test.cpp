// The saver when what it stands on fails or is missing: the X server going
// away at any moment of start-up or while drawing, its connection closed by
// a server that runs on, faults that are not the display's doing, and a
// session without a D-Bus session bus.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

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
    Signal(x.process, SIGKILL);
    WaitForExit(x.process, 10.0);
}

// The environment of a saver that runs with the on-cue shim preloaded.
std::vector<std::string> ShimmedEnvironment(std::vector<std::string> cues)
{
    cues.push_back("LD_PRELOAD=" ON_CUE_SHIM);
#ifdef DOMINOES_SANITIZED
    cues.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
#endif
    return cues;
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
    Signal(saver, SIGTERM);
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

// The saver's own window: the mapped child of `parent` (the root window, or a
// preview's host).
Window MappedChild(Display* display, Window parent)
{
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

// A saver on a private X server, for faults that are not the server's end.
// Faults end savers here: no core is written.
class SaverEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        ASSERT_TRUE(StartXServer(x, 640, 400)) << "Xvfb did not start";
    }
    void TearDown() override
    {
        Stop(saver);
        StopXServer(x);
    }

    // The full-screen saver, drawing.
    void StartFullScreen(const std::vector<std::string>& env = {})
    {
        saver = Spawn({program, "/s"}, env);
        ASSERT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), 30.0)) << ReadFile(saver.stderrPath);
    }

    XServer x;
    ChildProcess saver;
};

enum class Sender { Kill, Tgkill, Sigqueue };

// A fault signal that a process sends (kill -SEGV) is none of the display's
// doing: the saver dies of it as any program does, with no line of its own,
// rather than living on with the signal swallowed.
TEST_F(SaverEnd, AFaultSignalSentByAProcessKillsItAsAnyProgram)
{
    const struct {
        int signal;
        Sender sender;
        const char* name;
    } cases[] = {{SIGSEGV, Sender::Kill, "kill -SEGV"},
                 {SIGSEGV, Sender::Tgkill, "tgkill SIGSEGV"},
                 {SIGSEGV, Sender::Sigqueue, "sigqueue SIGSEGV"},
                 {SIGBUS, Sender::Kill, "kill -BUS"}};
    for (const auto& c : cases) {
        StartFullScreen();
        switch (c.sender) {
        case Sender::Kill: Signal(saver, c.signal); break;
        case Sender::Tgkill: syscall(SYS_tgkill, saver.pid, saver.pid, c.signal); break;
        case Sender::Sigqueue: sigqueue(saver.pid, c.signal, sigval{}); break;
        }
        const std::optional<int> status = WaitForExit(saver, StuckSeconds);
        const std::string said = ReadFile(saver.stderrPath);
        EXPECT_EQ(status, 128 + c.signal) << c.name << " (128 + n is signal n; none: it runs on); it said: " << said;
        EXPECT_EQ(said.find("dominoes:"), std::string::npos) << c.name << ": " << said;
        Stop(saver);
    }
}

// xkill on the saver's window closes the connection that made it (SDL's, or
// ours for the preview's child), and the server runs on: the saver ends with
// status 1 and says that, not that the display went away.
TEST_F(SaverEnd, XkillOnItsWindowIsToldFromALostDisplay)
{
    const struct {
        std::vector<std::string> args;
        bool preview;
    } cases[] = {{{"/s"}, false}, {{"--window"}, false}, {{"/p"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Window host = c.preview ? MakeWindow(x.display, 320, 200) : DefaultRootWindow(x.display);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), program);
        if (c.preview) {
            args.push_back(std::to_string(host));
        }
        saver = Spawn(args, {"WAYLAND_DISPLAY"});
        ASSERT_TRUE(WaitForPicture(x.display, host, 30.0)) << ReadFile(saver.stderrPath);
        const Window window = MappedChild(x.display, host);
        ASSERT_NE(window, 0u) << "no window of the saver's";

        const CommandResult xkill = Execute({"xkill", "-display", x.name, "-id", HexId(window)});
        ASSERT_EQ(xkill.status, 0) << xkill.err;
        const std::optional<int> status = WaitForExit(saver, StuckSeconds);
        const std::string said = ReadFile(saver.stderrPath);
        EXPECT_EQ(status, 1) << "128 + n is signal n; it said: " << said;
        EXPECT_EQ(said.rfind("dominoes: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("closed the saver's connection"), std::string::npos) << said;
        EXPECT_EQ(said.find("went away"), std::string::npos) << said;
        Stop(saver);
        if (c.preview) {
            XDestroyWindow(x.display, host);
            XSync(x.display, False);
        }
    }
}

// Lines of the trace from thread `tid` after its first fault, and whether
// that fault came at all.
std::vector<std::string> LinesAfterFault(const std::string& trace, const std::string& signal, bool& faulted)
{
    static const std::regex fault("^(\\d+) +--- " + signal + " \\{si_signo=" + signal + ", si_code=(SEGV|BUS)_");
    std::vector<std::string> after;
    std::string tid;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (tid.empty() && std::regex_search(line, match, fault)) {
            tid = match[1];
        } else if (!tid.empty() && line.compare(0, tid.size() + 1, tid + " ") == 0) {
            after.push_back(line);
        }
    }
    faulted = !tid.empty();
    return after;
}

// A fault of the saver's own (made on cue by a preloaded shim), with the
// display in good health, is a crash: the saver dies of it with no line of
// its own, and nothing holds it up on the way. The fault handler looks at
// the connections as they are: the thread that faulted waits for nothing
// (traced with strace: no sleep, and every poll returns at once).
TEST_F(SaverEnd, ARealFaultIsACrashThatNothingHoldsUp)
{
    ASSERT_TRUE(OnPath("strace")) << "strace is missing (scripts/install-deps.sh installs it)";
    const std::string folder = MakeTempFolder();
    const std::string trace = folder + "/trace";
    const std::vector<std::string> env = ShimmedEnvironment({"DOMINOES_TEST_AFTER_FRAMES=3", "DOMINOES_TEST_FAULT=1"});
    saver = Spawn({"strace", "-f", "--seccomp-bpf", "-qq", "-o", trace, "-e",
                   "trace=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,nanosleep,clock_nanosleep,pause", "-e",
                   "signal=SIGSEGV", program, "/s"},
                  env);
    const std::optional<int> status = WaitForExit(saver, 120.0);
    const std::string said = ReadFile(saver.stderrPath);
    EXPECT_EQ(status, 128 + SIGSEGV) << "128 + n is signal n; it said: " << said;
    EXPECT_EQ(said.find("dominoes:"), std::string::npos) << said;

    bool faulted = false;
    const std::vector<std::string> handled = LinesAfterFault(ReadFile(trace), "SIGSEGV", faulted);
    EXPECT_TRUE(faulted) << "the shim's fault is not in the trace";
    static const std::regex atOnce("^\\d+ +poll\\(.*, 0\\) += ");
    static const std::regex waits("^\\d+ +[a-z_0-9]+\\(");
    for (const std::string& line : handled) {
        EXPECT_FALSE(std::regex_search(line, waits) && !std::regex_search(line, atOnce))
            << "the faulting thread waited: " << line;
    }
    RemoveTree(folder);
}

// The server dies at the steps of the saver's set-up where a library talks
// to it, and after XCB found the connection fine but before it writes to it
// (the on-cue shim kills it right there: a moment the any-moment test hits
// only now and then, when the machine is busy). Each time the saver ends
// with its one line: not silently of SIGPIPE, and not with a second line
// when a library's failure was said first.
TEST(DisplayLoss, ServerGoneAtEachRiskyStepEndsTheSaverWithOneLineOfItsOwn)
{
    const struct {
        std::vector<std::string> cue;
        const char* name;
    } cases[] = {
        {{"DOMINOES_TEST_KILL_SERVER_AT=SDL_InitSubSystem"}, "as SDL starts its video"},
        {{"DOMINOES_TEST_KILL_SERVER_AT=SDL_CreateWindow"}, "as SDL makes the window"},
        {{"DOMINOES_TEST_KILL_SERVER_AT=SDL_GL_CreateContext"}, "as SDL makes the GL context"},
        {{"DOMINOES_TEST_AFTER_FRAMES=3"}, "right before a write, while drawing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XServer x;
        ASSERT_TRUE(StartXServer(x, 640, 400));
        // The shim kills the server; the test's own connection goes first.
        XCloseDisplay(x.display);
        x.display = nullptr;
        std::vector<std::string> cue = c.cue;
        cue.push_back("DOMINOES_TEST_KILL_SERVER=" + std::to_string(x.process.pid));
        ChildProcess saver = Spawn({program, "/s"}, ShimmedEnvironment(cue));
        const std::optional<int> status = WaitForExit(saver, 120.0);
        const std::string said = ReadFile(saver.stderrPath);
        EXPECT_EQ(status, 1) << "128 + n is signal n; it said: " << said;
        EXPECT_EQ(said.rfind("dominoes: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(WaitForExit(x.process, 10.0), 128 + SIGKILL) << "the shim did not kill the server; it said: "
                                                              << ReadFile(x.process.stderrPath);
        Stop(saver);
        StopXServer(x);
    }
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
        Signal(saver, SIGTERM);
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
