// What `dominoes --idle` costs while it waits: its processor time over a
// stretch of waiting (goal: under 10 ms a minute) and its resident memory
// (goal: under 15 MiB, i.e. no graphics loaded), with each source of idle
// time: a private Xvfb (MIT-SCREEN-SAVER), a headless sway
// (org_kde_kwin_idle), a headless KWin (ext-idle-notify-v1) and a headless
// GNOME compositor (Mutter's idle monitor).
// The watcher waits for 24 hours of idle time, so it only waits. Prints
// figures; a source whose compositor is not installed is left out.
//
//   dominoes_idle_bench [seconds] [x11|sway|kwin|gnome]   (default 60 s, all four)

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/idle/watcher_process.h"
#include "tests/support/gnome_session.h"
#include "tests/support/kwin_compositor.h"
#include "tests/support/sway_compositor.h"
#include "tests/support/x_server.h"

namespace {

struct Figures {
    double startMs = -1;     // its start, for scale
    double cpuMs = -1;       // over the whole stretch
    double residentMiB = -1;
    double peakMiB = -1;     // VmHWM
    std::string graphics;    // graphics libraries mapped, if any
    std::string problem;
};

double PeakMiB(pid_t pid)
{
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atof(status.c_str() + at + 6) / 1024;
}

Figures Measure(const std::vector<std::string>& env, double seconds)
{
    Figures figures;
    ChildProcess watcher;
    std::string said;
    if (!StartWatcher(watcher, "24h", env, said)) {
        figures.problem = "the watcher did not start: " + said;
        Stop(watcher);
        return figures;
    }
    // Set-up done; from here on it only waits.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = CpuSeconds(watcher.pid);
    figures.startMs = before * 1000;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    figures.cpuMs = (CpuSeconds(watcher.pid) - before) * 1000;
    figures.residentMiB = static_cast<double>(ResidentKib(watcher.pid)) / 1024;
    figures.peakMiB = PeakMiB(watcher.pid);
    figures.graphics = GraphicsMapped(watcher.pid);
    if (!Savers(watcher.pid).empty()) {
        figures.problem = "a saver started";
    }
    Signal(watcher, SIGTERM);
    if (WaitForExit(watcher, 10.0) != 0) {
        figures.problem += " (it did not end with status 0 on SIGTERM)";
    }
    Stop(watcher);
    return figures;
}

void Print(const char* source, const Figures& figures, double seconds)
{
    if (!figures.problem.empty() && figures.cpuMs < 0) {
        std::printf("%-34s %s\n", source, figures.problem.c_str());
        return;
    }
    std::printf("%-34s %8.1f ms %8.2f ms %10.2f ms %9.1f MiB %9.1f MiB   %s%s\n", source, figures.startMs,
                figures.cpuMs,
                figures.cpuMs * 60 / seconds, figures.residentMiB, figures.peakMiB,
                figures.graphics.empty() ? "none" : "LOADED", figures.problem.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string only = argc > 2 ? argv[2] : "";
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: dominoes_idle_bench [seconds] [x11|sway|kwin|gnome]\n");
        return 2;
    }
    std::printf("the waiting watcher (dominoes --idle 24h) over %.0f s\n", seconds);
    std::printf("%-34s %11s %11s %13s %13s %13s   %s\n", "idle time from", "start CPU", "CPU", "CPU a minute",
                "resident",
                "peak", "GL/EGL mapped");

    if (only.empty() || only == "x11") {
        XServer server;
        if (StartXServer(server)) {
            std::vector<std::string> env = NoSession();
            env.push_back("DISPLAY=" + server.name);
            Print("X11 (Xvfb, MIT-SCREEN-SAVER)", Measure(env, seconds), seconds);
        } else {
            std::printf("%-34s Xvfb did not start\n", "X11");
        }
        StopXServer(server);
    }
    if (only.empty() || only == "sway") {
        SwayCompositor sway;
        if (!MissingWaylandTools().empty()) {
            std::printf("%-34s not installed: %s\n", "sway", MissingWaylandTools().c_str());
        } else if (StartSway(sway)) {
            std::vector<std::string> env = NoSession();
            for (const std::string& variable : ClientEnvironment(sway)) {
                env.push_back(variable);
            }
            Print("sway 1.7 (org_kde_kwin_idle)", Measure(env, seconds), seconds);
        }
        StopSway(sway);
    }
    if (only.empty() || only == "kwin") {
        KwinCompositor kwin;
        if (!MissingKwin().empty()) {
            std::printf("%-34s not installed: %s\n", "KWin", MissingKwin().c_str());
        } else if (StartKwin(kwin)) {
            std::vector<std::string> env = NoSession();
            for (const std::string& variable : KwinClientEnvironment(kwin)) {
                env.push_back(variable);
            }
            Print("KWin 5.27 (ext-idle-notify-v1)", Measure(env, seconds), seconds);
        }
        StopKwin(kwin);
    }
    if (only.empty() || only == "gnome") {
        GnomeSession gnome;
        if (!MissingGnomeTools().empty()) {
            std::printf("%-34s not installed: %s\n", "GNOME", MissingGnomeTools().c_str());
        } else if (StartGnome(gnome)) {
            std::vector<std::string> env = NoSession();
            for (const std::string& variable : GnomeClientEnvironment(gnome)) {
                env.push_back(variable);
            }
            env.push_back("GSETTINGS_BACKEND=memory");
            Print("GNOME (Mutter's idle monitor)", Measure(env, seconds), seconds);
        }
        StopGnome(gnome);
    }
    return 0;
}
