/*
 * Runs KWin without a screen on a session bus of its own, with sockets, settings and the binary's
 * copy in one temporary folder. The bus comes first because KWin is given its address, and each
 * step waits for a socket before the next. If StartKwin returns false, what it started is still
 * there for StopKwin to end.
 */
#include "kwin_compositor.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const char* const installedKwin = "/usr/bin/kwin_wayland";

// Gives up early when the owner has ended, rather than using the whole time. That check reaps the
// owner and sets its pid to -1, but its stderr file stays readable.
bool WaitForSocket(const std::string& path, ChildProcess& owner, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        std::error_code ignored;
        if (fs::is_socket(path, ignored)) {
            return true;
        }
        if (WaitForExit(owner, 0.0)) {
            return false;
        }
        Pause(50ms);
    }
    return false;
}

void EndByPid(ChildProcess& child)
{
    if (child.pid > 0) {
        Signal(child, SIGTERM);
        WaitForExit(child, 5.0);
    }
    Stop(child);
}

}  // namespace

std::string MissingKwin()
{
    std::string missing;
    // Presence is enough here, because StartKwin runs a copy and not this file.
    if (access(installedKwin, F_OK) != 0) {
        missing = "kwin_wayland (kwin-wayland)";
    }
    if (!OnPath("dbus-daemon")) {
        missing += std::string(missing.empty() ? "" : ", ") + "dbus-daemon";
    }
    return missing;
}

bool StartKwin(KwinCompositor& kwin)
{
    kwin.folder = MakeTempFolder();
    chmod(kwin.folder.c_str(), 0700);
    const std::string bus = "unix:path=" + kwin.folder + "/bus";
    kwin.bus = Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus});
    if (!WaitForSocket(kwin.folder + "/bus", kwin.bus, 10.0)) {
        std::fprintf(stderr, "the session bus did not start: %s\n", ReadFile(kwin.bus.stderrPath).c_str());
        return false;
    }
    const std::string copy = kwin.folder + "/kwin_wayland";
    std::error_code error;
    // copy_file takes over contents and permissions but not file capabilities, so the copy runs
    // without any that the installed binary has.
    if (!fs::copy_file(installedKwin, copy, error)) {
        std::fprintf(stderr, "cannot copy %s: %s\n", installedKwin, error.message().c_str());
        return false;
    }
    kwin.wayland = kwin.folder + "/wayland-kwin";
    // KWin creates the named socket inside XDG_RUNTIME_DIR, so the name has to match the path in
    // `kwin.wayland`. The three bare names are removed so that it does not see the display of the
    // surrounding desktop.
    kwin.process = Spawn({copy, "--virtual", "--width", "1280", "--height", "800", "--no-lockscreen",
                          "--no-global-shortcuts", "--no-kactivities", "--socket", "wayland-kwin"},
                         {"XDG_RUNTIME_DIR=" + kwin.folder, "HOME=" + kwin.folder, "XDG_CONFIG_HOME=" + kwin.folder + "/config",
                          "XDG_DATA_HOME=" + kwin.folder + "/data", "XDG_CACHE_HOME=" + kwin.folder + "/cache",
                          "DBUS_SESSION_BUS_ADDRESS=" + bus, "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
    if (!WaitForSocket(kwin.wayland, kwin.process, 30.0)) {
        std::fprintf(stderr, "KWin did not come up; it said:\n%s\n", ReadFile(kwin.process.stderrPath).c_str());
        return false;
    }
    return true;
}

void StopKwin(KwinCompositor& kwin)
{
    // KWin goes before the bus it is connected to. Children that did not start or have already
    // been reaped are passed over.
    EndByPid(kwin.process);
    EndByPid(kwin.bus);
    if (!kwin.folder.empty()) {
        RemoveTree(kwin.folder);
        kwin.folder.clear();
    }
}

std::vector<std::string> KwinClientEnvironment(const KwinCompositor& kwin)
{
    return {"XDG_RUNTIME_DIR=" + kwin.folder, "WAYLAND_DISPLAY=" + kwin.wayland, "DISPLAY", "SDL_VIDEODRIVER"};
}
