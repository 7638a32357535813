// Headless export figures: whole runs of the dominoes program, timed from
// start to exit, against a bare program that makes an EGL context as the
// saver does and issues the same calls per frame in plain OpenGL (the
// embedded shaders, the pre-roll, the uploads and the one draw), reading back
// and writing only its last frame as PNG with the same settings.
//
//  - per frame without writing: (time of 101 frames - time of 1 frame) / 100
//    at 1920x1080, the last frame written by both; and the first frame alone;
//  - 150 frames at 1280x800 written every frame as PNG, and as the video
//    stream to /dev/null, against the same run writing only the last one
//    (the stream also by processor time, user and system, of all threads);
//  - peak resident memory of a still at 1920x1080, and of every 1280x800 run;
//  - every frame as PNG: its wall time against its processor time spread
//    over the cores it was given (1.0: every core busy all the run long).
//
// The runs take turns, round after round, so that they share the machine's
// state; medians over the rounds, and the ranges. Each count of cores is
// measured in turn: the bench and its runs are held to the first N of the
// processors it may use (as taskset does), llvmpipe is given N threads
// (LP_NUM_THREADS) and the writer N encoders (DOMINOES_ENCODERS), unless
// --encoders says otherwise. The load average is printed before and after.
//
//   dominoes_export_bench [rounds] [--cores N,M,...] [--encoders N] [--program PATH]
//     rounds: default 5; cores: default 2 and all the bench may use

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/plain_gl_frame.h"
#include "platform/headless/png_file.h"
#include "world/path.h"

extern char** environ;

namespace {

std::string saverProgram = DOMINOES_PROGRAM;

// --- The bare program: N frames in plain GL, the last one written as PNG.

int BareExport(int width, int height, int frames, const std::string& file)
{
    if (MakeHeadlessGlContext(4, 5).context == EGL_NO_CONTEXT) {
        return 1;
    }
    PlainGlFrame frame;
    SetUpPlainGlFrame(frame, width, height, true);
    for (int i = 0; i < 2000; ++i) {
        AdvancePath();
    }
    for (int i = 0; i < frames; ++i) {
        DrawPlainGlFrame(frame);
        AdvancePath();
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 4;
    PngWriter png;
    return png.Write(file, pixels.data() + rowBytes * (height - 1), -rowBytes, width, height).empty() ? 0 : 1;
}

// --- Whole runs.

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;   // user and system, every thread
    double peakMiB = 0;
};

Run RunOnce(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "export bench: '%s %s' failed\n", args[0].c_str(), args.back().c_str());
        std::exit(1);
    }
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return run;
}

struct Figure {
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    double Median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double Low() const { return *std::min_element(values.begin(), values.end()); }
    double High() const { return *std::max_element(values.begin(), values.end()); }
};

void Print(const char* what, const Figure& figure, const char* unit, const char* goal = "")
{
    std::printf("  %-58s %8.3f %-4s (%.3f-%.3f) %s\n", what, figure.Median(), unit, figure.Low(), figure.High(), goal);
}


std::string LoadAverage()
{
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// The processors the bench may use, in order.
std::vector<int> AllowedProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            processors.push_back(cpu);
        }
    }
    return processors;
}

// The bench, and the runs it starts, held to the first `count` of them.
void UseProcessors(const std::vector<int>& processors, int count)
{
    cpu_set_t use;
    CPU_ZERO(&use);
    for (int i = 0; i < count; ++i) {
        CPU_SET(processors[static_cast<std::size_t>(i)], &use);
    }
    sched_setaffinity(0, sizeof use, &use);
}

void Measure(const std::string& self, const std::string& folder, int rounds, int cores, int encoders)
{
    const std::string saver = saverProgram;
    const std::string still = folder + "/still.png";
    const std::string shots = folder + "/shots";
    std::filesystem::create_directory(shots);
    auto saverRun = [&](const char* frames, const char* size, const std::string& output) {
        return RunOnce({saver, "--frames", frames, "--size", size, "--output", output});
    };
    auto bareRun = [&](const char* frames, const char* width, const char* height) {
        return RunOnce({self, "bare-export", width, height, frames, still});
    };

    Figure saverFirst, bareFirst, firstRatio, saverPerFrame, barePerFrame, perFrameRatio;
    Figure last150, every150, stream150, bare150, everyRatio, streamRatio, lastOverBare;
    Figure lastCpu150, everyCpu150, streamCpu150, streamCpuRatio, everyOverCores;
    Figure saverPeak, barePeak, lastPeak, everyPeak, streamPeak;
    const std::string load = LoadAverage();
    bareRun("1", "1920", "1080");   // warm the file cache
    saverRun("1", "1920x1080", still);
    for (int round = 0; round < rounds; ++round) {
        const Run s1 = saverRun("1", "1920x1080", still);
        const Run b1 = bareRun("1", "1920", "1080");
        const Run s101 = saverRun("101", "1920x1080", still);
        const Run b101 = bareRun("101", "1920", "1080");
        saverFirst.Add(s1.seconds * 1000);
        bareFirst.Add(b1.seconds * 1000);
        firstRatio.Add(s1.seconds / b1.seconds);
        const double saverFrame = (s101.seconds - s1.seconds) * 1000 / 100;
        const double bareFrame = (b101.seconds - b1.seconds) * 1000 / 100;
        saverPerFrame.Add(saverFrame);
        barePerFrame.Add(bareFrame);
        perFrameRatio.Add(saverFrame / bareFrame);
        saverPeak.Add(s1.peakMiB);
        barePeak.Add(b1.peakMiB);

        const Run last = saverRun("150", "1280x800", still);
        const Run every = saverRun("150", "1280x800", shots + "/%05d.png");
        const Run stream = saverRun("150", "1280x800", "-");
        const Run bare = bareRun("150", "1280", "800");
        last150.Add(last.seconds);
        every150.Add(every.seconds);
        stream150.Add(stream.seconds);
        bare150.Add(bare.seconds);
        everyRatio.Add(every.seconds / last.seconds);
        streamRatio.Add(stream.seconds / last.seconds);
        lastCpu150.Add(last.cpuSeconds);
        everyCpu150.Add(every.cpuSeconds);
        streamCpu150.Add(stream.cpuSeconds);
        streamCpuRatio.Add(stream.cpuSeconds / last.cpuSeconds);
        everyOverCores.Add(every.seconds / (every.cpuSeconds / cores));
        lastOverBare.Add(last.seconds / bare.seconds);
        lastPeak.Add(last.peakMiB);
        everyPeak.Add(every.peakMiB);
        streamPeak.Add(stream.peakMiB);
        std::filesystem::remove_all(shots);
        std::filesystem::create_directory(shots);
    }

    std::printf("\n%d cores (LP_NUM_THREADS=%d, %d encoders), medians of %d rounds (range); load average %s before, "
                "%s after\n",
                cores, cores, encoders, rounds, load.c_str(), LoadAverage().c_str());
    std::printf("1920x1080, the last frame written as PNG:\n");
    Print("first frame, start to exit: saver", saverFirst, "ms");
    Print("first frame, start to exit: bare GL program", bareFirst, "ms");
    Print("first frame: saver / bare", firstRatio, "", "(goal <= 1.02)");
    Print("per frame without writing: saver", saverPerFrame, "ms");
    Print("per frame without writing: bare GL program", barePerFrame, "ms");
    Print("per frame without writing: saver / bare", perFrameRatio, "", "(goal <= 1.02)");
    Print("peak resident memory of a still: saver", saverPeak, "MiB");
    Print("peak resident memory of a still: bare GL program", barePeak, "MiB");
    std::printf("150 frames at 1280x800:\n");
    Print("last frame written: saver", last150, "s");
    Print("last frame written: bare GL program", bare150, "s");
    Print("last frame written: saver / bare", lastOverBare, "");
    Print("every frame as PNG", every150, "s");
    Print("every frame as the video stream (to /dev/null)", stream150, "s");
    Print("every frame as PNG / last frame only", everyRatio, "");
    Print("video stream / last frame only", streamRatio, "", "(goal <= 1.5)");
    // Processor time is what the machine's other work disturbs least.
    Print("processor time, last frame written", lastCpu150, "s");
    Print("processor time, every frame as PNG", everyCpu150, "s");
    Print("processor time, every frame as the video stream", streamCpu150, "s");
    Print("processor time: video stream / last frame only", streamCpuRatio, "");
    Print("every frame as PNG: wall / (processor time / cores)", everyOverCores, "", "(goal <= 1.15)");
    Print("peak resident memory: last frame written", lastPeak, "MiB");
    Print("peak resident memory: every frame as PNG", everyPeak, "MiB");
    Print("peak resident memory: the video stream", streamPeak, "MiB");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    if (argc == 6 && std::string(argv[1]) == "bare-export") {
        return BareExport(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    }
    const std::vector<int> processors = AllowedProcessors();
    const int all = static_cast<int>(processors.size());
    int rounds = 5;
    std::vector<int> coreCounts;
    int encoders = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cores" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string count; std::getline(list, count, ',');) {
                coreCounts.push_back(std::clamp(std::atoi(count.c_str()), 1, all));
            }
        } else if (arg == "--encoders" && i + 1 < argc) {
            encoders = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--program" && i + 1 < argc) {
            saverProgram = argv[++i];
        } else if (std::atoi(arg.c_str()) > 0) {
            rounds = std::atoi(arg.c_str());
        } else {
            std::fprintf(stderr, "usage: %s [rounds] [--cores N,M,...] [--encoders N] [--program PATH]\n", argv[0]);
            return 2;
        }
    }
    if (coreCounts.empty()) {
        coreCounts = all > 2 ? std::vector<int>{2, all} : std::vector<int>{all};
    }

    std::string folder = (std::filesystem::temp_directory_path() / "dominoes-export-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("export bench");
        return 1;
    }
    std::printf("Headless runs of %s; the bench may use %d processors\n", saverProgram.c_str(), all);
    for (const int cores : coreCounts) {
        UseProcessors(processors, cores);
        const int useEncoders = encoders > 0 ? encoders : cores;
        setenv("LP_NUM_THREADS", std::to_string(cores).c_str(), 1);
        setenv("DOMINOES_ENCODERS", std::to_string(useEncoders).c_str(), 1);
        Measure(self, folder, rounds, cores, useEncoders);
    }
    UseProcessors(processors, all);
    std::filesystem::remove_all(folder);
    return 0;
}
