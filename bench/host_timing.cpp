// Host timing: how long the saver takes from process start to its first
// finished frame, against two bare programs that make a GL context the same
// way and draw one frame: one trivial triangle, and the saver's own first
// frame in plain OpenGL (same shaders, pre-roll, uploads and draw, so the
// driver compiles the same shaders); see bare_frames.cpp. And how steady its
// 10 ms ticks are in a window, and its frames on Wayland beside a bare
// program's. Starts its own Xvfb, and its own headless sway for the same on
// Wayland; prints figures.
//
//   dominoes_host_bench [runs] [x11|wayland]   (default 10 runs per start-up
//                                               figure, both window systems)
//   dominoes_host_bench runs wayland-frames    (the committed frames alone,
//                                               that many times)

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/program/run_program.h"
#include "platform/program/window_hosts.h"
#include "platform/saver/saver_library.h"
#include "tests/support/child_process.h"
#include "tests/support/sway_compositor.h"
#include "tests/support/x_server.h"

namespace {

const char* const saverProgram = DOMINOES_PROGRAM;
const char* const bareProgram = BARE_FRAMES;   // bench/bare_frames.cpp

// --- Start-up: wall time from spawning a program to its exit.

double RunOnce(const std::vector<std::string>& args)
{
    const double start = NowSeconds();
    ChildProcess child = Spawn(args);
    const auto status = WaitForExit(child, 120.0);
    const double seconds = SecondsSince(start);
    Stop(child);
    if (status != 0) {
        std::fprintf(stderr, "host bench: '%s %s' failed\n", args[0].c_str(), args.size() > 1 ? args[1].c_str() : "");
        std::exit(1);
    }
    return seconds;
}

struct RunTimes {
    double median;
    double fastest;   // what the machine needs when nothing else gets in the way
};

RunTimes TimeRuns(const std::vector<std::string>& args, int runs)
{
    std::vector<double> seconds;
    RunOnce(args);   // warm the file cache
    for (int i = 0; i < runs; ++i) {
        seconds.push_back(RunOnce(args));
    }
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.front()};
}

// Two programs' runs taken in turn, so that a change of the machine's load
// falls on both alike.
std::pair<RunTimes, RunTimes> TimeRunsInTurn(const std::vector<std::string>& first,
                                             const std::vector<std::string>& second, int runs)
{
    std::vector<double> seconds[2];
    RunOnce(first);   // warm the file cache
    RunOnce(second);
    for (int i = 0; i < runs; ++i) {
        seconds[0].push_back(RunOnce(first));
        seconds[1].push_back(RunOnce(second));
    }
    RunTimes times[2];
    for (int k = 0; k < 2; ++k) {
        std::sort(seconds[k].begin(), seconds[k].end());
        times[k] = {seconds[k][seconds[k].size() / 2], seconds[k].front()};
    }
    return {times[0], times[1]};
}

void PrintStartUp(const char* where, RunTimes saverTimes, RunTimes trivialTimes, RunTimes plainTimes)
{
    std::printf("  %-9s saver %6.1f ms (fastest %6.1f)\n", where, saverTimes.median * 1e3, saverTimes.fastest * 1e3);
    const auto baseline = [&](const char* what, RunTimes times) {
        std::printf("  %-9s %-40s %6.1f ms (fastest %6.1f)  ratio %.2f (fastest %.2f)\n", "", what,
                    times.median * 1e3, times.fastest * 1e3, saverTimes.median / times.median,
                    saverTimes.fastest / times.fastest);
    };
    baseline("bare GL context + one trivial triangle", trivialTimes);
    baseline("bare GL context + the saver's frame", plainTimes);
}

// --- Ticks: the saver runs in a child of this process, its ticks timed in
// front of the saver's procedure.

constexpr double TickSeconds = 10.0;
constexpr std::size_t MaxTicks = 4096;
std::int64_t tickTimes[MaxTicks];
std::size_t tickCount = 0;

bool recordingTicks = false;

void RecordTick(UINT message)
{
    if (!recordingTicks || message != WM_TIMER) {
        return;
    }
    const std::int64_t now = MonotonicNowNs();
    if (tickCount < MaxTicks) {
        tickTimes[tickCount++] = now;
    }
    if (tickCount == MaxTicks || now - tickTimes[0] >= static_cast<std::int64_t>(TickSeconds * 1e9)) {
        StartClosing();
    }
}

}  // namespace

// Every message the library passes on to the saver's procedure comes here
// first: the link wraps ScreenSaverProc (bench/CMakeLists.txt), so the
// library carries no hook for the bench.
LRESULT RealScreenSaverProc(HWND, UINT, WPARAM, LPARAM) __asm__("__real__Z15ScreenSaverProcP10HostWindowjml");
LRESULT WrappedScreenSaverProc(HWND, UINT, WPARAM, LPARAM) __asm__("__wrap__Z15ScreenSaverProcP10HostWindowjml");
LRESULT WrappedScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    RecordTick(message);
    return RealScreenSaverProc(window, message, wParam, lParam);
}

namespace {

// Sorts `intervals` (ms) and prints their count (of `what`), median, 99th
// percentile and largest under `label`.
void PrintIntervals(const std::string& label, std::vector<double>& intervals, const char* what)
{
    std::sort(intervals.begin(), intervals.end());
    const auto at = [&](double share) {
        return intervals[std::min(intervals.size() - 1, static_cast<std::size_t>(share * intervals.size()))];
    };
    std::printf("  %-28s %6zu %-6s median %6.3f ms  p99 %6.3f ms  max %6.3f ms\n", label.c_str(),
                intervals.size(), what, at(0.5), at(0.99), intervals.back());
    std::fflush(stdout);
}

// Runs the saver with `args` (after the program's name) and prints its tick
// intervals under `label`. Returns the median interval in ms (0 if the saver
// did not run).
double MeasureTicks(const std::string& label, std::vector<std::string> args)
{
    std::fflush(stdout);
    int median[2] = {-1, -1};
    if (pipe(median) != 0) {
        return 0;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(median[0]);
        recordingTicks = true;
        args.insert(args.begin(), "dominoes");
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (RunProgram(static_cast<int>(args.size()), argv.data(), RunInWindow) != 0 || tickCount < 2) {
            _exit(1);
        }
        std::vector<double> intervals;
        for (std::size_t i = 1; i < tickCount; ++i) {
            intervals.push_back(static_cast<double>(tickTimes[i] - tickTimes[i - 1]) / 1e6);
        }
        PrintIntervals(label, intervals, "ticks");
        const double middle = intervals[intervals.size() / 2];
        const ssize_t written = write(median[1], &middle, sizeof middle);
        _exit(written == static_cast<ssize_t>(sizeof middle) ? 0 : 1);
    }
    close(median[1]);
    double middle = 0;
    if (read(median[0], &middle, sizeof middle) != static_cast<ssize_t>(sizeof middle)) {
        middle = 0;
    }
    close(median[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("  %-22s the saver did not run\n", label.c_str());
        return 0;
    }
    return middle;
}

}  // namespace

// --- Ending: from the moment a preview is told to end (SIGTERM), loses its
// host window or its X server, to the saver's exit. A daemon kills its hack on
// every cycle and expects it gone at once.

enum class Ending { Signal, HostGone, ServerGone };

double EndOnce(Ending ending)
{
    XServer x;
    if (!StartXServer(x, 640, 400)) {
        std::fprintf(stderr, "host bench: Xvfb did not start\n");
        std::exit(1);
    }
    const Window host = MakeWindow(x.display, 320, 200);
    ChildProcess saver = Spawn({saverProgram, "/p", std::to_string(host)});
    if (!WaitForPicture(x.display, host, 60.0)) {
        std::fprintf(stderr, "host bench: the preview drew nothing: %s\n", ReadFile(saver.stderrPath).c_str());
        std::exit(1);
    }
    const double start = NowSeconds();
    switch (ending) {
    case Ending::Signal:
        Signal(saver, SIGTERM);
        break;
    case Ending::HostGone:
        XDestroyWindow(x.display, host);
        XSync(x.display, False);
        break;
    case Ending::ServerGone:
        // The host window outlives the bench's connection, as a daemon's
        // does: only the server's end ends the saver.
        XSetCloseDownMode(x.display, RetainPermanent);
        XCloseDisplay(x.display);
        x.display = nullptr;
        kill(x.process.pid, SIGKILL);
        break;
    }
    const auto status = WaitForExit(saver, 60.0);
    const double seconds = SecondsSince(start);
    const std::string said = ReadFile(saver.stderrPath);
    Stop(saver);
    StopXServer(x);
    if (status != (ending == Ending::ServerGone ? 1 : 0)) {
        std::fprintf(stderr, "host bench: the preview did not end as it should (status %d); it said: %s\n",
                     status ? *status : -1, said.c_str());
        std::exit(1);
    }
    return seconds;
}

void MeasureEnding(int runs)
{
    std::printf("A preview's end, from the cause to its exit, median of %d runs (goal: within 1 s):\n", runs);
    const struct {
        Ending ending;
        const char* cause;
    } causes[] = {{Ending::Signal, "SIGTERM"}, {Ending::HostGone, "its host window destroyed"},
                  {Ending::ServerGone, "its X server killed"}};
    for (const auto& c : causes) {
        std::vector<double> seconds;
        for (int i = 0; i < runs; ++i) {
            seconds.push_back(EndOnce(c.ending));
        }
        std::sort(seconds.begin(), seconds.end());
        std::printf("  %-26s %6.1f ms (slowest %6.1f)\n", c.cause, seconds[seconds.size() / 2] * 1e3,
                    seconds.back() * 1e3);
    }
}

// --- The X11 figures: start-up headless and in a window under Xvfb, ticks in
// a window, ending.
void MeasureX11(int runs)
{
    XServer x;
    if (!StartXServer(x, 1920, 1200)) {
        std::fprintf(stderr, "host bench: Xvfb did not start\n");
        std::exit(1);
    }
    const std::string picture = MakeTempFolder();

    std::printf("Start to first finished frame, 640x400, median of %d runs (process start to exit):\n", runs);
    PrintStartUp("headless",
                 TimeRuns({saverProgram, "--frames", "1", "--size", "640x400", "--output", picture + "/first.png"}, runs),
                 TimeRuns({bareProgram, "bare-headless", "640x400"}, runs),
                 TimeRuns({bareProgram, "plain-headless", "640x400"}, runs));
    PrintStartUp("Xvfb", TimeRuns({saverProgram, "--window", "--size", "640x400", "--frames", "1"}, runs),
                 TimeRuns({bareProgram, "bare-window", "640x400"}, runs),
                 TimeRuns({bareProgram, "plain-window", "640x400"}, runs));

    std::printf("Tick interval in a window under Xvfb over %.0f s (goal: 10 ms, p99 within 1 ms):\n", TickSeconds);
    MeasureTicks("640x400", {"--window", "--size", "640x400"});
    MeasureTicks("1920x1080", {"--window", "--size", "1920x1080"});

    RemoveTree(picture);
    StopXServer(x);
    MeasureEnding(runs);
}


// --- --root on the Wayland desktop (the layer shell): its ticks on a 100 Hz
// output, and what it costs while nothing of it is seen.

// Processor time a second over `seconds`, in milliseconds.
double ProcessorMsPerSecond(pid_t pid, double seconds)
{
    const double before = ProcessorSeconds(pid);
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        usleep(100'000);
    }
    return (ProcessorSeconds(pid) - before) * 1e3 / SecondsSince(start);
}

constexpr double ProcessorSecondsEach = 10.0;

// The saver's processor time a second while shown, after it has set up and
// settled; printed, and returned.
double PrintProcessorShown(const ChildProcess& saver)
{
    usleep(3'000'000);
    const double shown = ProcessorMsPerSecond(saver.pid, ProcessorSecondsEach);
    std::printf("  shown                      %7.1f ms a second\n", shown);
    return shown;
}

// The same once it is hidden (`how`), against `shown`.
void PrintProcessorHidden(const ChildProcess& saver, const char* how, double shown)
{
    usleep(3'000'000);
    const double hidden = ProcessorMsPerSecond(saver.pid, ProcessorSecondsEach);
    std::printf("  %-26s %7.1f ms a second  (%.1f%% of shown)\n", how, hidden,
                shown > 0 ? 100.0 * hidden / shown : 0.0);
}

bool OutputActive(const SwayCompositor& sway, const std::string& output)
{
    const std::string outputs = SwayMessage(sway, {"-t", "get_outputs"});
    const std::size_t at = outputs.find("\"name\": \"" + output + "\"");
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t active = outputs.find("\"active\": ", at);
    return active != std::string::npos && outputs.compare(active + 10, 4, "true") == 0;
}

void MeasureLayerShell(const SwayCompositor& sway)
{
    std::printf("Tick interval of --root on the Wayland desktop over %.0f s, 100 Hz output (goal: 10 ms, p99 within "
                "1 ms):\n",
                TickSeconds);
    MeasureTicks("one output 1280x800", {"--root"});

    std::printf("Processor time of --root over %.0f s each, shown against nothing of it seen (goal: below 5%% of "
                "shown):\n",
                ProcessorSecondsEach);
    ChildProcess saver = Spawn({saverProgram, "--root"});
    const double shown = PrintProcessorShown(saver);

    // Hidden under a full-screen window: sway 1.7 then sends it no frame callbacks.
    SwayMessage(sway, {"for_window [app_id=bench-cover] fullscreen enable"});
    ChildProcess cover = Spawn({SOLID_WINDOW, "bench-cover", "000000"});
    PrintProcessorHidden(saver, "under a full-screen window", shown);
    Stop(cover);

    // Disabled, where the compositor can disable it (sway 1.7 cannot disable
    // a headless output: "Failed to commit output").
    SwayMessage(sway, {"output", "HEADLESS-1", "disable"});
    if (OutputActive(sway, "HEADLESS-1")) {
        std::printf("  output disabled            not measured: sway kept the output on\n");
    } else {
        PrintProcessorHidden(saver, "output disabled", shown);
        SwayMessage(sway, {"output", "HEADLESS-1", "enable"});
    }
    Signal(saver, SIGTERM);
    const double start = NowSeconds();
    const auto status = WaitForExit(saver, 30.0);
    std::printf("  ended %s after SIGTERM in %.1f ms\n", status == 0 ? "cleanly" : "NOT cleanly",
                SecondsSince(start) * 1e3);
    Stop(saver);
}

// --- Frames as the compositor gets them: the times at which a program
// commits its surface, from its own Wayland log (WAYLAND_DEBUG), so that the
// saver and a bare program are measured alike.

// Intervals (ms) between the commits of the surface that committed most,
// over `spanMs` from `skipMs` after its first commit.
std::vector<double> CommitIntervals(const std::string& log, double skipMs, double spanMs)
{
    std::map<std::string, std::vector<double>> commits;   // surface -> times (ms)
    std::size_t at = 0;
    while ((at = log.find(".commit()", at)) != std::string::npos) {
        const std::size_t line = log.rfind('\n', at) + 1;   // npos + 1 is 0: the first line
        const std::size_t surface = log.find("wl_surface@", line);
        if (log.compare(line, 1, "[") == 0 && surface != std::string::npos && surface < at) {
            commits[log.substr(surface, at - surface)].push_back(std::strtod(log.c_str() + line + 1, nullptr));
        }
        at += 9;
    }
    std::vector<double> times;
    for (auto& [surface, each] : commits) {
        if (each.size() > times.size()) {
            times = std::move(each);
        }
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double since = times[i - 1] - times.front();
        if (since >= skipMs && since < skipMs + spanMs) {
            intervals.push_back(times[i] - times[i - 1]);
        }
    }
    return intervals;
}

void MeasureShownFrames(const SwayCompositor& sway)
{
    constexpr double SettleMs = 2000;
    std::printf("Frames committed to one 100 Hz output over %.0f s, as the compositor gets them (goal: the saver's "
                "no worse than the bare program's):\n",
                TickSeconds);
    const struct {
        const char* label;
        std::vector<std::string> args;
    } programs[] = {{"saver /s", {saverProgram, "/s"}},
                    {"saver --root", {saverProgram, "--root"}},
                    {"bare SDL Wayland GL program", {bareProgram, "plain-wayland-loop"}},
                    {"bare layer-shell GL program", {bareProgram, "plain-layer-loop"}}};
    for (const auto& program : programs) {
        ChildProcess child = Spawn(program.args, {"WAYLAND_DEBUG=client"});
        usleep(static_cast<useconds_t>(SettleMs * 1e3));
        // What the compositor spends meanwhile: it composites each frame.
        const double compositor = ProcessorMsPerSecond(sway.process.pid, TickSeconds);
        usleep(500'000);
        Signal(child, SIGTERM);
        const auto status = WaitForExit(child, 30.0);
        const std::string log = ReadFile(child.stderrPath);
        Stop(child);
        std::vector<double> intervals = CommitIntervals(log, SettleMs, TickSeconds * 1e3);
        if (status != 0 || intervals.size() < 2) {
            std::printf("  %-28s did not run: %s\n", program.label, log.substr(log.size() - std::min<std::size_t>(log.size(), 400)).c_str());
            continue;
        }
        PrintIntervals(program.label, intervals, "frames");
        std::printf("  %-28s compositor %.1f ms a second\n", "", compositor);
    }
}

// --- /s on its own workspace, and with that workspace switched away: sway
// then sends its surface no frame callbacks.
void MeasureHiddenSaver(const SwayCompositor& sway)
{
    std::printf("Processor time of /s over %.0f s each, shown against its workspace switched away (goal: at most "
                "5%% of shown):\n",
                ProcessorSecondsEach);
    ChildProcess saver = Spawn({saverProgram, "/s"});
    const double shown = PrintProcessorShown(saver);
    SwayMessage(sway, {"workspace", "9"});
    PrintProcessorHidden(saver, "workspace switched away", shown);
    SwayMessage(sway, {"workspace", "1"});
    Signal(saver, SIGTERM);
    const auto status = WaitForExit(saver, 30.0);
    if (status != 0) {
        std::printf("  ended NOT cleanly: %s\n", ReadFile(saver.stderrPath).c_str());
    }
    Stop(saver);
}

// --- The Wayland figures, in a private headless sway with a 100 Hz output:
// start to the first frame of /s against the bare program drawing the same
// frame full screen, the ticks of /s on one output and on two, and --root on
// the desktop's layers.
// A private sway for the programs to come, which then connect to it; false
// if it cannot run here.
bool StartBenchSway(SwayCompositor& sway)
{
    const std::string missing = MissingWaylandTools();
    if (!missing.empty()) {
        std::printf("Wayland: not measured, not installed: %s\n", missing.c_str());
        return false;
    }
    if (!StartSway(sway)) {
        std::fprintf(stderr, "host bench: sway did not start\n");
        std::exit(1);
    }
    setenv("XDG_RUNTIME_DIR", sway.runtimeDir.c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway.socket.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    return true;
}

void MeasureWayland(int runs)
{
    SwayCompositor sway;
    if (!StartBenchSway(sway)) {
        return;
    }

    std::printf("Start to first finished frame on Wayland, full screen 1280x800, median of %d runs each, "
                "taken in turn:\n",
                runs);
    const auto [saverTimes, plainTimes] =
        TimeRunsInTurn({saverProgram, "/s", "--frames", "1"}, {bareProgram, "plain-wayland"}, runs);
    std::printf("  saver /s %6.1f ms (fastest %6.1f)\n", saverTimes.median * 1e3, saverTimes.fastest * 1e3);
    std::printf("  bare SDL Wayland GL program + the saver's frame %6.1f ms (fastest %6.1f)  ratio %.2f "
                "(fastest %.2f)\n",
                plainTimes.median * 1e3, plainTimes.fastest * 1e3, saverTimes.median / plainTimes.median,
                saverTimes.fastest / plainTimes.fastest);

    std::printf("Tick interval of /s on Wayland over %.0f s, 100 Hz outputs (goal: 10 ms, p99 within 1 ms):\n",
                TickSeconds);
    const double one = MeasureTicks("one output 1280x800", {"/s"});
    MeasureShownFrames(sway);
    MeasureLayerShell(sway);
    MeasureHiddenSaver(sway);
    SwayMessage(sway, {"create_output"});
    SwayMessage(sway, {"output", "HEADLESS-2", "mode", "1280x800@100Hz", "position", "1280", "0"});
    const double two = MeasureTicks("two outputs 2560x800", {"/s"});
    if (one > 0 && two > 0) {
        std::printf("  two outputs against one: median %.3f ms against %.3f ms, %.2fx (goal: at most 11 ms)\n", two,
                    one, two / one);
    }
    StopSway(sway);
}

// The committed frames alone, `runs` times over: their tails vary from run
// to run more than the other figures do.
void MeasureWaylandFrames(int runs)
{
    SwayCompositor sway;
    if (!StartBenchSway(sway)) {
        return;
    }
    for (int run = 0; run < runs; ++run) {
        MeasureShownFrames(sway);
    }
    StopSway(sway);
}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string only = argc > 2 ? argv[2] : "";
    if (only == "wayland-frames") {
        MeasureWaylandFrames(runs);
        return 0;
    }
    const bool x11 = only != "wayland";
    const bool wayland = only != "x11";
    if (x11) {
        MeasureX11(runs);
    }
    if (wayland) {
        MeasureWayland(runs);
    }
    return 0;
}
