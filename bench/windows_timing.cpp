// Windows timing: the Windows saver under Wine (the Windows toolchain's, on
// a private Xvfb, in a Wine prefix of the bench's own). How long `/s` takes
// from the start of its process to its first presented frame, against a bare
// Direct3D 11 program that makes the same device and swap chain and presents
// one clear (bench/windows/bare_d3d11.cpp); and how its frames are paced.
//
//   dominoes_windows_bench [rounds] [WxH]   (default 10 rounds, 640x400)
//
// Start: each program is started inside the toolchain's system by a shell
// that takes the time (CLOCK_REALTIME) just before it becomes Wine, so the
// time to enter that system is left out. First frame: the bench reads the X
// server's screen through shared memory every half millisecond and takes the
// first picture with coloured pixels (channels that differ: the dominoes, the
// bare program's clear), which neither Wine's black window nor the server's
// grey background has. The same reading for both programs.
// Pacing: Wine's trace of the swap chain's Present, with its millisecond time
// stamps, over 10 s of `/s`.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

namespace {

const std::string saverProgram = WINDOWS_SAVER;   // dominoes.scr
const std::string bareProgram = BARE_D3D11;       // bench/windows/bare_d3d11.cpp
const std::string toolchain = WINDOWS_TOOLCHAIN;  // scripts/windows-toolchain.sh
const std::string workDir = BENCH_WORK_DIR;       // the prefix and the time stamps

// The bench's X server and the command that ends its Wine server: both are
// ended however the bench ends.
XServer xServer;
std::vector<std::string> endServer;

double RealNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "windows bench: %s\n", what.c_str());
    std::exit(1);
}

// A command inside the toolchain's system, with the bench's prefix and X server.
std::vector<std::string> InToolchain(const std::string& display, const std::string& debug,
                                     const std::vector<std::string>& command)
{
    std::vector<std::string> args{"bash", toolchain, "run", "env", "WINEPREFIX=" + workDir + "/prefix",
                                  "XDG_RUNTIME_DIR=" + workDir + "/runtime", "DISPLAY=" + display,
                                  "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEDEBUG=" + debug};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

void RunInToolchain(const std::string& display, const std::vector<std::string>& command)
{
    const CommandResult result = Execute(InToolchain(display, "-all", command), {}, 300.0);
    if (result.status != 0) {
        Fail("'" + command.back() + "' failed: " + result.err);
    }
}

// The screen, read through shared memory into one picture kept for the run.
struct ScreenReader {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    Screenshot shot;
};

void OpenReader(ScreenReader& reader, Display* display)
{
    reader.display = display;
    if (!XShmQueryExtension(display)) {
        Fail("the X server has no MIT-SHM");
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    reader.image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                   nullptr, &reader.segment, width, height);
    reader.segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(reader.image->bytes_per_line * height),
                                  IPC_CREAT | 0600);
    reader.segment.shmaddr = reader.image->data = static_cast<char*>(shmat(reader.segment.shmid, nullptr, 0));
    reader.segment.readOnly = False;
    XShmAttach(display, &reader.segment);
    XSync(display, False);
    shmctl(reader.segment.shmid, IPC_RMID, nullptr);
    reader.shot.width = width;
    reader.shot.height = height;
    reader.shot.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

long ColouredNow(ScreenReader& reader)
{
    XShmGetImage(reader.display, DefaultRootWindow(reader.display), reader.image, 0, 0, AllPlanes);
    for (int y = 0; y < reader.shot.height; ++y) {
        std::memcpy(&reader.shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(reader.shot.width)],
                    reader.image->data + static_cast<std::ptrdiff_t>(y) * reader.image->bytes_per_line,
                    static_cast<std::size_t>(reader.shot.width) * 4);
    }
    return ColouredPixels(reader.shot);
}

void EndProgram(ChildProcess& child)
{
    // The toolchain's shells and Wine's process beneath them, deepest first.
    for (const pid_t pid : Descendants(child.pid)) {
        kill(pid, SIGKILL);
    }
    Stop(child);
}

void WaitForBlank(ScreenReader& reader)
{
    const double start = NowSeconds();
    while (ColouredNow(reader) > 0) {
        if (SecondsSince(start) > 30.0) {
            Fail("the screen still shows a picture after its program ended");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Seconds from the program's start to the first coloured picture on screen.
double FirstFrame(ScreenReader& reader, const std::string& display, const std::vector<std::string>& program)
{
    WaitForBlank(reader);
    const std::string stampPath = workDir + "/start-stamp";
    std::remove(stampPath.c_str());
    std::vector<std::string> command{"sh", "-c", "date +%s.%N > \"$0\" && exec /usr/lib/wine/wine64 \"$@\"",
                                     stampPath};
    command.insert(command.end(), program.begin(), program.end());
    ChildProcess child = Spawn(InToolchain(display, "-all", command));
    const double deadline = NowSeconds() + 60.0;
    double seen = 0.0;
    while (NowSeconds() < deadline) {
        if (ColouredNow(reader) >= 20) {
            seen = RealNow();
            break;
        }
        if (WaitForExit(child, 0.0)) {
            Fail("'" + program[0] + "' ended before it showed a frame");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EndProgram(child);
    if (seen == 0.0) {
        Fail("'" + program[0] + "' showed no frame in 60 s");
    }
    std::ifstream stamp(stampPath);
    double started = 0.0;
    if (!(stamp >> started)) {
        Fail("no start time from '" + program[0] + "'");
    }
    return seen - started;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

void StartUp(ScreenReader& reader, const std::string& display, int rounds)
{
    const std::vector<std::string> saver{saverProgram, "/s"};
    const std::vector<std::string> bare{bareProgram};
    FirstFrame(reader, display, saver);   // the file cache, and Wine's first start
    FirstFrame(reader, display, bare);
    std::vector<double> times[2];
    for (int i = 0; i < rounds; ++i) {
        times[0].push_back(FirstFrame(reader, display, saver));
        times[1].push_back(FirstFrame(reader, display, bare));
    }
    const double saverMedian = Median(times[0]), bareMedian = Median(times[1]);
    const double saverFastest = *std::min_element(times[0].begin(), times[0].end());
    const double bareFastest = *std::min_element(times[1].begin(), times[1].end());
    std::printf("start to first presented frame, median of %d (fastest):\n", rounds);
    std::printf("  saver /s          %6.1f ms (%6.1f)\n", saverMedian * 1e3, saverFastest * 1e3);
    std::printf("  bare D3D11 clear  %6.1f ms (%6.1f)\n", bareMedian * 1e3, bareFastest * 1e3);
    std::printf("  ratio (goal <= 1.05)  %.3f (%.3f)\n", saverMedian / bareMedian, saverFastest / bareFastest);
}

void Pacing(ScreenReader& reader, const std::string& display)
{
    WaitForBlank(reader);
    const std::string tracePath = workDir + "/present-trace.log";
    std::vector<std::string> command{"sh", "-c", "exec /usr/lib/wine/wine64 \"$@\" 2> \"$0\"", tracePath,
                                     saverProgram, "/s"};
    ChildProcess child = Spawn(InToolchain(display, "+timestamp,trace+dxgi", command));
    std::this_thread::sleep_for(std::chrono::seconds(12));
    EndProgram(child);

    // "1234.567:0024:trace:dxgi:d3d11_swapchain_Present iface ..., sync_interval 1, flags 0."
    std::ifstream trace(tracePath);
    std::vector<double> presents;
    for (std::string line; std::getline(trace, line);) {
        if (line.find("swapchain_Present") != std::string::npos) {
            presents.push_back(std::atof(line.c_str()));
        }
    }
    // The first two seconds are start-up; the ten after are counted.
    std::vector<double> steady;
    for (const double t : presents) {
        if (!presents.empty() && t >= presents.front() + 1.0 && t < presents.front() + 11.0) {
            steady.push_back(t);
        }
    }
    if (steady.size() < 10) {
        Fail("too few presents in Wine's trace (" + std::to_string(presents.size()) + ", see " + tracePath + ")");
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < steady.size(); ++i) {
        intervals.push_back(steady[i] - steady[i - 1]);
    }
    const double seconds = steady.back() - steady.front();
    std::printf("frames of /s over %.1f s (Wine's time stamps, 1 ms steps):\n", seconds);
    std::printf("  %.1f frames a second; interval median %.1f ms, 99th percentile %.1f ms, longest %.1f ms\n",
                static_cast<double>(intervals.size()) / seconds, Median(intervals) * 1e3,
                Percentile(intervals, 0.99) * 1e3, *std::max_element(intervals.begin(), intervals.end()) * 1e3);
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    int width = 640, height = 400;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
        Fail("the size is WxH, e.g. 640x400");
    }
    if (rounds < 1) {
        Fail("rounds must be 1 or more");
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("windows bench: %d cores, load %.2f %.2f %.2f, screen %dx%d\n", Cores(), load[0], load[1], load[2],
                width, height);

    XServer& server = xServer;
    if (!StartXServer(server, width, height)) {
        Fail("Xvfb did not start");
    }
    std::atexit([] { StopXServer(xServer); });
    Execute({"mkdir", "-p", workDir + "/runtime"});
    Execute({"chmod", "700", workDir + "/runtime"});
    if (access((workDir + "/prefix/system.reg").c_str(), F_OK) != 0) {
        RunInToolchain(server.name, {"/usr/lib/wine/wine64", "wineboot", "-i"});
    }
    // One server for the bench's whole run, as a running system has it; one
    // left from an earlier run of the bench on its prefix is ended first.
    endServer = InToolchain(server.name, "-all", {"/usr/lib/wine/wineserver", "-k"});
    Execute(endServer);
    RunInToolchain(server.name, {"/usr/lib/wine/wineserver", "-p"});
    std::atexit([] { Execute(endServer); });

    ScreenReader reader;
    OpenReader(reader, server.display);
    StartUp(reader, server.name, rounds);
    Pacing(reader, server.name);
    return 0;
}
