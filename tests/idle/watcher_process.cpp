/*
 * Runs the watcher as a child process and observes it from outside, through the text in its stderr
 * file and through what /proc tells of it and its descendants. StartWatcher comes first, since it
 * fills in the pid and the stderr path that the other helpers are given. The waits poll with short
 * pauses up to a deadline and report a timeout in their result. Only
 * ExpectSigtermEndsWatcherAndSavers records test failures itself.
 */
#include "watcher_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace std::chrono_literals;

std::vector<std::string> NoSession()
{
    // Bare names take a variable away; tests append NAME=value entries after these, and the later
    // entry has to win.
    return {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY", "SDL_VIDEODRIVER"};
}

void PreloadSaverStartShim(std::vector<std::string>& env)
{
    env.push_back("LD_PRELOAD=" SAVER_START_SHIM);
#ifdef DOMINOES_SANITIZED
    // The sanitizers' runtime is not the first library loaded then.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
#endif
}

bool StartWatcher(ChildProcess& watcher, const std::string& duration, const std::vector<std::string>& env,
                  std::string& said)
{
    Stop(watcher);   // one that ended before
    watcher = Spawn({DOMINOES_PROGRAM, "--idle", duration}, env);
    const double start = NowSeconds();
    while (SecondsSince(start) < 60.0) {
        said = ReadFile(watcher.stderrPath);
        if (said.find("idle time from") != std::string::npos) {
            PrintSeconds("watcher ready after", SecondsSince(start));
            return true;
        }
        // A watcher that has ended will say nothing more, so the rest of the 60 s is not waited
        // out.
        if (WaitForExit(watcher, 0.0)) {
            break;
        }
        Pause(20ms);
    }
    // Read once more, for what the watcher wrote between the last read and its end.
    said = ReadFile(watcher.stderrPath);
    return false;
}

std::vector<pid_t> Savers(pid_t watcher)
{
    std::vector<pid_t> savers;
    for (const pid_t pid : Descendants(watcher)) {
        // An ended saver stays in the process table until its parent reaps it; without this test
        // it would still count.
        if (Running(pid)) {
            savers.push_back(pid);
        }
    }
    return savers;
}

pid_t WaitForSaver(pid_t watcher, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        const std::vector<pid_t> savers = Savers(watcher);
        if (!savers.empty()) {
            // A saver that comes and goes between two looks, 20 ms apart, is not seen here.
            return savers.front();
        }
        Pause(20ms);
    }
    return -1;
}

bool WaitForNoSaver(pid_t watcher, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        if (Savers(watcher).empty()) {
            return true;
        }
        Pause(20ms);
    }
    return false;
}

bool Running(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces and parentheses, so the last ')' counts and
    // the state letter stands two places on: "42 (a) b) Z 1" has it at 8, the state at 10, and the
    // process is a zombie, not running. Empty text has no ')' and gives false.
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

bool WaitUntilGone(pid_t pid, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        if (!Running(pid)) {
            return true;
        }
        Pause(20ms);
    }
    return false;
}

std::string GraphicsMapped(pid_t pid)
{
    std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
    std::string found;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(slash + 1);
        for (const char* library : {"libGL.so", "libGLX", "libEGL", "libGLES", "libOpenGL", "_dri.so", "libgallium"}) {
            // A library is mapped in several pieces, one line each; the second search keeps its
            // name from being listed again.
            if (file.find(library) != std::string::npos && found.find(file) == std::string::npos) {
                found += file + "\n";
            }
        }
    }
    return found;
}

long ResidentKib(pid_t pid)
{
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        long kib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) {
            return kib;
        }
    }
    return -1;
}

double CpuSeconds(pid_t pid)
{
    // Each thread's time on a processor in nanoseconds (the first field of
    // schedstat): finer than the clock ticks of /proc/PID/stat, and GDBus
    // does its work on a thread of its own.
    double seconds = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        unsigned long long nanoseconds = 0;
        if (std::sscanf(ReadFile(task.path().string() + "/schedstat").c_str(), "%llu", &nanoseconds) == 1) {
            seconds += static_cast<double>(nanoseconds) * 1e-9;
        }
    }
    return error ? -1 : seconds;
}

int Count(const std::string& said, const std::string& text)
{
    int count = 0;
    // The search goes on behind each match, so matches do not overlap: "aa" occurs twice in
    // "aaaa". The text must not be empty, or the search would stay in one place forever.
    for (std::size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

std::string WaitForSaid(const ChildProcess& watcher, const std::string& text, int times, double seconds)
{
    const double start = NowSeconds();
    std::string said = ReadFile(watcher.stderrPath);
    while (Count(said, text) < times && SecondsSince(start) < seconds) {
        Pause(50ms);
        said = ReadFile(watcher.stderrPath);
    }
    // Returned on a timeout too, so the caller has to count again.
    return said;
}

void ExpectSigtermEndsWatcherAndSavers(ChildProcess& watcher)
{
    // Listed before the signal: once the watcher is gone, its savers are no longer its descendants
    // and could not be found. With no saver running, only the watcher's exit is checked.
    const std::vector<pid_t> savers = Savers(watcher.pid);
    Signal(watcher, SIGTERM);
    EXPECT_EQ(WaitForExit(watcher, StuckSeconds), 0) << "SIGTERM: no clean exit; the watcher said: "
                                                     << ReadFile(watcher.stderrPath);
    for (const pid_t saver : savers) {
        EXPECT_TRUE(WaitUntilGone(saver, StuckSeconds)) << "saver " << saver << " outlived its watcher";
    }
}
