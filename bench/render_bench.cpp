// Renderer figures, headless on the driver:
//  - frame time at 1920x1080 and 640x400 of (a) RenderFrame through the
//    graphics layer, (b) a clear-only frame on the same targets, and (c) the
//    same clear, uploads and draw issued in plain OpenGL, all presented the
//    same way: with read-back (/1: the picture read back, rows turned
//    top-down, as when every Present is copied) or without (/0: a headless
//    run's frame that is not written; the host asks for no picture, and each
//    frame ends with glFinish so that all its GL work is timed). The three run
//    interleaved in one benchmark, so that they share the machine's state;
//    the counters give the median of each in milliseconds and the medians of
//    the ratios a/c (the layer's cost; goal at most 1.05) and a/b.
//  - peak memory (maximum resident set) of a headless run: set-up, pre-roll
//    and 100 frames at 1920x1080, in a child process of its own, next to a
//    child that only makes a bare GL device.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <epoxy/egl.h>

#include "bench/plain_gl_frame.h"
#include "platform/gfx/gl.h"
#include "platform/window/host_window.h"
#include "render/frame_render.h"
#include "render/graphics_setup.h"
#include "render/layouts.h"
#include "tests/support/test_device.h"
#include "world/camera.h"
#include "world/path.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void PreRoll()
{
    path = PathState{};
    cameraEye = {0.0f, CameraHeight, 0.0f};
    for (int i = 0; i < 2000; ++i) {
        AdvancePath();
    }
}

// (b): clear colour and depth through the layer and present.
void ClearOnlyFrame(bool readBack)
{
    ID3D11DeviceContext* context = graphics.context.Get();
    context->OMSetRenderTargets(1, graphics.renderTargetView.GetAddressOf(), graphics.depthStencilView.Get());
    static constexpr float Black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(graphics.renderTargetView.Get(), Black);
    context->ClearDepthStencilView(graphics.depthStencilView.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    graphics.swapChain->Present(1, 0);
    if (!readBack) {
        glFinish();
    }
}

// (c): the frame in plain OpenGL, in a headless EGL context of its own (so
// that neither side's GL state disturbs the other's), with the pipeline state
// the layer sets up.
class PlainGlContextFrame {
public:
    PlainGlContextFrame(int width, int height) : width(width), height(height)
    {
        const HeadlessGlContext made = MakeHeadlessGlContext(4, 5);
        display = made.display;
        context = made.context;
        SetUpPlainGlFrame(frame, width, height, true);
        pixels.resize(static_cast<std::size_t>(width) * height * 4);
        row.resize(static_cast<std::size_t>(width) * 4);
    }

    bool Ready() const { return context != EGL_NO_CONTEXT; }

    ~PlainGlContextFrame()
    {
        MakeCurrent();
        ReleasePlainGlFrame(frame);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }

    void Render(bool readBack)
    {
        MakeCurrent();
        DrawPlainGlFrame(frame);
        if (!readBack) {
            glFinish();
            AdvancePath();
            return;
        }

        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const std::size_t rowBytes = row.size();
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(row.data(), &pixels[rowBytes * top], rowBytes);
            std::memcpy(&pixels[rowBytes * top], &pixels[rowBytes * bottom], rowBytes);
            std::memcpy(&pixels[rowBytes * bottom], row.data(), rowBytes);
        }
        AdvancePath();
    }

private:
    void MakeCurrent()
    {
        if (eglGetCurrentContext() != context) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        }
    }

    int width;
    int height;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    PlainGlFrame frame;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> row;
};

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void BM_HeadlessFrame(benchmark::State& state)
{
    HostWindow window;
    window.width = static_cast<int>(state.range(0));
    window.height = static_cast<int>(state.range(1));
    const bool readBack = state.range(2) != 0;
    PictureRequests noPictures;   // a headless run's frames that are not written
    if (!readBack) {
        PicturesOf(window).requests = &noPictures;
    }
    if (InitGraphics(&window) != S_OK) {
        state.SkipWithError("graphics set-up failed");
        return;
    }
    PreRoll();
    PlainGlContextFrame plain(window.width, window.height);
    if (!plain.Ready()) {
        state.SkipWithError("no plain EGL context");
        return;
    }
    // Warm up: the first draw links and compiles.
    RenderFrame();
    plain.Render(readBack);

    // The three take turns in a rotating order, so that none always follows
    // the same one. Each round's three times are taken close together; the
    // medians over the rounds keep a busy moment of the machine out.
    std::vector<double> times[3];
    std::vector<double> layerOverPlain, layerOverClear;
    int first = 0;
    for (auto _ : state) {
        double round[3] = {};
        for (int k = 0; k < 3; ++k) {
            const int which = (first + k) % 3;
            const auto start = Clock::now();
            if (which == 0) {
                RenderFrame();
                if (!readBack) {
                    glFinish();   // the layer's context is current after its Present
                }
            } else if (which == 1) {
                ClearOnlyFrame(readBack);
            } else {
                plain.Render(readBack);
            }
            round[which] = Milliseconds(Clock::now() - start);
        }
        first = (first + 1) % 3;
        for (int which = 0; which < 3; ++which) {
            times[which].push_back(round[which]);
        }
        layerOverPlain.push_back(round[0] / round[2]);
        layerOverClear.push_back(round[0] / round[1]);
    }
    state.counters["a_layer_ms"] = Median(times[0]);
    state.counters["b_clear_ms"] = Median(times[1]);
    state.counters["c_plain_gl_ms"] = Median(times[2]);
    state.counters["a_over_c"] = Median(layerOverPlain);
    state.counters["a_over_b"] = Median(layerOverClear);
    graphics = GraphicsObjects{};
}
BENCHMARK(BM_HeadlessFrame)->Args({1920, 1080, 1})->Args({640, 400, 1})->Args({1920, 1080, 0})->Args({640, 400, 0})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(3.0);

// What the child processes do (selected by the environment variable below).
// A child reports its peak resident set itself: the kernel carries the
// parent's peak over into a spawned child's resource usage.
constexpr const char* ChildVariable = "DOMINOES_BENCH_CHILD";
constexpr int ChildReportFd = 3;

void ReportPeakResidentSet()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    const std::string report = std::to_string(kib) + "\n";
    if (write(ChildReportFd, report.data(), report.size()) < 0) {
        std::perror("bench child");
    }
}

void HeadlessRun(benchmark::State& state)
{
    for (auto _ : state) {
        HostWindow window;
        window.width = 1920;
        window.height = 1080;
        InitGraphics(&window);
        PreRoll();
        for (int i = 0; i < 100; ++i) {
            RenderFrame();
        }
        ReportPeakResidentSet();
        graphics = GraphicsObjects{};
    }
}

void BareDevice(benchmark::State& state)
{
    for (auto _ : state) {
        HostWindow window;
        window.width = 1;
        window.height = 1;
        GraphicsObjects objects;
        CreateTestDevice(&window, objects.swapChain.Put(), objects.device.Put(), objects.context.Put());
        ReportPeakResidentSet();
    }
}

const bool childRegistered = [] {
    const char* child = std::getenv(ChildVariable);
    if (child != nullptr && std::strcmp(child, "headless-run") == 0) {
        benchmark::RegisterBenchmark("ChildHeadlessRun", HeadlessRun)->Iterations(1);
    } else if (child != nullptr && std::strcmp(child, "bare-device") == 0) {
        benchmark::RegisterBenchmark("ChildBareDevice", BareDevice)->Iterations(1);
    }
    return true;
}();

// Runs this program again as a child doing `what`; its peak resident set in MiB.
double ChildPeakMiB(const char* what, const char* benchmarkName)
{
    const std::string variable = std::string(ChildVariable) + "=" + what;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    const std::string filter = std::string("--benchmark_filter=^") + benchmarkName + "/";
    char program[] = "/proc/self/exe";
    char* arguments[] = {program, const_cast<char*>(filter.c_str()), nullptr};

    int report[2];
    if (pipe(report) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, report[0]);  // first: it may be the number the report takes
    posix_spawn_file_actions_adddup2(&actions, report[1], ChildReportFd);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; spawned == 0 && (got = read(report[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        return -1;
    }
    return std::strtod(text.c_str(), nullptr) / 1024.0;  // reported in KiB
}

void BM_HeadlessRunPeakMemory(benchmark::State& state)
{
    double run = 0;
    double bare = 0;
    for (auto _ : state) {
        run = ChildPeakMiB("headless-run", "ChildHeadlessRun");
        bare = ChildPeakMiB("bare-device", "ChildBareDevice");
    }
    if (run < 0 || bare < 0) {
        state.SkipWithError("the child run failed");
        return;
    }
    state.counters["peak_rss_MiB_1920x1080_100_frames"] = run;
    state.counters["peak_rss_MiB_bare_gl_device"] = bare;
}
BENCHMARK(BM_HeadlessRunPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
