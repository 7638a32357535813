// `dominoes --idle` while its program is upgraded or removed, on a private
// Xvfb: the program and its modules are copied to a folder of the test's,
// the watcher is started from there, and then the files are replaced by
// another build (written beside and renamed over, as a package manager does)
// or removed. The next saver is the program now at the watcher's path, never
// the old program with the new modules: a whole upgrade shows the new
// program, half of one (a module left of the old build) is refused by the
// saver with one line, and a removed program ends the watcher.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "watcher_process.h"
#include "x_server.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* const Files[] = {"dominoes", "dominoes-idle.so", "dominoes-windows.so"};

// The file a process runs, as /proc shows it: " (deleted)" at its end once
// that file was replaced or removed.
std::string Executable(pid_t pid)
{
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

class IdleAfterUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartXServer(server, 640, 400));
        // Deep enough that the way to the installed modules' folder stays
        // inside the test's folder: an installed package is not found.
        folder = MakeTempFolder();
        programFolder = folder + "/usr/libexec/xscreensaver/deeper";
        fs::create_directories(programFolder);
        program = programFolder + "/dominoes";
        Install();
    }
    void TearDown() override
    {
        StopTree(watcher, 5.0);
        StopXServer(server);
        RemoveTree(folder);
    }

    // This build's program and modules, in the test's folder.
    void Install()
    {
        const fs::path build = fs::path(DOMINOES_PROGRAM).parent_path();
        for (const char* file : Files) {
            fs::copy_file(build / file, programFolder + "/" + file, fs::copy_options::overwrite_existing);
        }
    }

    // As a package manager replaces a file: the new one written beside it,
    // then renamed over it, so the path always holds a whole file.
    void Replace(const std::string& file)
    {
        const std::string target = programFolder + "/" + file;
        fs::copy_file(std::string(ANOTHER_BUILD) + "/" + file, target + ".new");
        fs::rename(target + ".new", target);
    }

    double Input()
    {
        PressKey(server.display, XK_Shift_L);
        XSync(server.display, False);
        return NowSeconds();
    }

    bool StartFromFolder()
    {
        std::vector<std::string> env = NoSession();
        env.push_back("DISPLAY=" + server.name);
        watcher = Spawn({program, "--idle", "2s"}, env);
        return WaitForSaid(watcher, "idle time from", 1, 60.0).find("idle time from") != std::string::npos;
    }

    XServer server;
    ChildProcess watcher;
    std::string folder;
    std::string programFolder;
    std::string program;
};

TEST_F(IdleAfterUpgrade, WholeUpgradeStartsTheNewProgram)
{
    Input();
    ASSERT_TRUE(StartFromFolder()) << ReadFile(watcher.stderrPath);
    for (const char* file : Files) {
        Replace(file);
    }
    Input();
    const pid_t saver = WaitForSaver(watcher.pid, 60.0);
    ASSERT_GT(saver, 0) << ReadFile(watcher.stderrPath);
    EXPECT_TRUE(WaitForPicture(server.display, DefaultRootWindow(server.display), 60.0, 200))
        << "no dominoes on the screen; the watcher said: " << ReadFile(watcher.stderrPath);
    // Shown, the saver runs the program it was started from (the old one
    // would be "dominoes (deleted)").
    EXPECT_EQ(Executable(saver), program) << "the saver is not the program installed now";
    EXPECT_EQ(Count(ReadFile(watcher.stderrPath), "status"), 0) << ReadFile(watcher.stderrPath);
    ExpectSigtermEndsWatcherAndSavers(watcher);
}

TEST_F(IdleAfterUpgrade, AModuleOfAnotherBuildIsRefusedByTheSaverInOneLine)
{
    // The program replaced, the window hosts' module not yet (an upgrade
    // half done); and the other way round.
    for (const char* replaced : {"dominoes", "dominoes-windows.so"}) {
        SCOPED_TRACE(std::string(replaced) + " of another build");
        Install();
        Input();
        ASSERT_TRUE(StartFromFolder()) << ReadFile(watcher.stderrPath);
        Replace(replaced);
        Input();
        const std::string said = WaitForSaid(watcher, "the saver ended with status 1", 1, 60.0);
        EXPECT_EQ(Count(said, "cannot load the window systems' hosts: " + programFolder +
                                  "/dominoes-windows.so is of another build than this program"),
                  1)
            << said;
        EXPECT_EQ(Count(said, "the saver ended with status 1"), 1) << said;
        EXPECT_FALSE(WaitForExit(watcher, 0.0)) << "the watcher ended; it said: " << said;
        ExpectSigtermEndsWatcherAndSavers(watcher);
    }
}

TEST_F(IdleAfterUpgrade, RemovedProgramEndsTheWatcherInOneLine)
{
    Input();
    ASSERT_TRUE(StartFromFolder()) << ReadFile(watcher.stderrPath);
    for (const char* file : Files) {
        fs::remove(programFolder + "/" + file);
    }
    const double input = Input();
    EXPECT_EQ(WaitForExit(watcher, 60.0), 1) << ReadFile(watcher.stderrPath);
    PrintSeconds("the watcher ended after the last input", SecondsSince(input));
    const std::string said = ReadFile(watcher.stderrPath);
    EXPECT_EQ(Count(said, "\n"), 2) << said;
    EXPECT_EQ(Count(said, "the program " + program + " is gone (No such file or directory); no saver can start: ending"),
              1)
        << said;
    EXPECT_EQ(Savers(watcher.pid).size(), 0U);
}

}  // namespace
