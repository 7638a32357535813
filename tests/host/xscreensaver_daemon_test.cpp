// The installed hack under the real XScreenSaver daemon, on a private Xvfb.
// The daemon refuses to launch hacks as root, so as root it runs as the
// unprivileged user "nobody".

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Readable and enterable by the daemon's user, whoever that is.
void OpenUp(const fs::path& top)
{
    fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

// Googletest runs TearDown even when SetUp skips or fails, so cleanup checks what was really
// started or created.
class XScreenSaverDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("xscreensaver") || !OnPath("xscreensaver-command")) {
            GTEST_SKIP() << "XScreenSaver is not installed (scripts/install-deps.sh installs it)";
        }
        ASSERT_TRUE(StartXServer(x)) << "Xvfb did not start";
        folder = MakeTempFolder();
        OpenUp(folder);
    }
    void TearDown() override
    {
        if (daemon.pid > 0) {
            Signal(daemon, SIGTERM);   // the daemon ends its hacks on the way out
            WaitForExit(daemon, 5.0);
        }
        Stop(daemon);
        // The server goes after its client, the daemon, and the folder goes last because it holds
        // the daemon's home and the hack it runs.
        StopXServer(x);
        if (!folder.empty()) {
            RemoveTree(folder);
        }
    }

    XServer x;
    ChildProcess daemon;
    std::string folder;
};

// Installs the build into a temporary prefix, points a fresh daemon at that copy, activates it by
// command, then checks both the screen and the process list.
TEST_F(XScreenSaverDaemon, RunsTheInstalledHackInItsWindow)
{
    const fs::path prefix = fs::path(folder) / "prefix";
    ChildProcess install = Spawn({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(WaitForExit(install, 60.0), 0) << ReadFile(install.stderrPath);
    Stop(install);
    const fs::path hack = prefix / "libexec/xscreensaver/dominoes";
    ASSERT_TRUE(fs::exists(hack));
    const std::string config = ReadFile((prefix / "share/xscreensaver/config/dominoes.xml").string());
    EXPECT_NE(config.find("gl=\"yes\""), std::string::npos);
    EXPECT_NE(config.find("<command arg=\"--root\"/>"), std::string::npos);
    // Reaching the hack takes access to each directory above it. This opens xscreensaver, libexec
    // and prefix, and stops at the folder that SetUp has already opened.
    for (fs::path part = hack.parent_path(); part != fs::path(folder); part = part.parent_path()) {
        OpenUp(part);
    }

    // The daemon's own settings: this hack only, at once, no lock, no fades.
    const fs::path home = fs::path(folder) / "home";
    fs::create_directory(home);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // owner changes and the daemon reads it. The one-hour timeout keeps the daemon from activating
    // by itself during the test. The last line ends in a literal backslash and n, then a real
    // newline.
    std::ofstream(home / ".xscreensaver") << "mode: one\nselected: 0\ntimeout: 1:00:00\nlock: False\n"
                                             "splash: False\nfade: False\nunfade: False\n"
                                             "programs: GL: "
                                          << hack.string() << " --root \\n\n";
    std::vector<std::string> command = {"xscreensaver", "-no-splash"};
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr) << "no user 'nobody' to run the daemon as";
        // Root created the home and the settings file, so both are handed to the user the daemon
        // will run as.
        ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown((home / ".xscreensaver").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // Put in front of the daemon's command. setpriv changes the ids and then executes the
        // daemon in its own place, so the spawned pid is still the daemon's and TearDown signals
        // the right process.
        command.insert(command.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
    }
    daemon = Spawn(command, {"HOME=" + home.string()});
    ASSERT_GT(daemon.pid, 0);
    // Makes the later picture check meaningful, since whatever is lit then appeared after this
    // point. A failed read gives -1 and stops the test too.
    ASSERT_EQ(NonBlackPixels(x.display, DefaultRootWindow(x.display)), 0) << "the screen is not blank at start";

    bool activated = false;
    const double start = NowSeconds();
    // The daemon may not be listening yet, so the command is repeated until it exits with 0. The
    // 20 seconds are checked only between tries, and one try may itself take up to 10.
    while (!activated && SecondsSince(start) < 20.0) {
        ChildProcess activate = Spawn({"xscreensaver-command", "-activate"});
        activated = WaitForExit(activate, 10.0) == 0;
        Stop(activate);
        if (!activated) {
            Pause(200ms);
        }
    }
    ASSERT_TRUE(activated) << "the daemon did not answer: " << ReadFile(daemon.stderrPath);

    EXPECT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), 30.0, 500))
        << "no dominoes on the screen; the daemon said: " << ReadFile(daemon.stderrPath);
    // Lit pixels alone could come from another program. The full command line contains the
    // temporary install path, so a match means that this copy is running; pgrep exits with 0 only
    // if it finds one.
    ChildProcess running = Spawn({"pgrep", "-f", hack.string() + " --root"});
    EXPECT_EQ(WaitForExit(running, 10.0), 0) << "the hack is not running; the daemon said: "
                                            << ReadFile(daemon.stderrPath);
    Stop(running);
}

}  // namespace
