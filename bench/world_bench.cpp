/*
 * Times the path stepping and the chase camera on the processor alone. Each benchmark keeps one
 * PathState on the heap for its whole run and passes a result to DoNotOptimize, so that the
 * optimiser cannot drop the work being timed.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "world/camera.h"
#include "world/path.h"

namespace {

void BM_AdvancePath(benchmark::State& bench)
{
    auto state = std::make_unique<PathState>();
    // The state carries over between iterations, so successive steps of one path are timed, not
    // its first step again and again.
    for (auto _ : bench) {
        AdvancePath(*state);
        benchmark::DoNotOptimize(state->pathHeadX);
    }
}
BENCHMARK(BM_AdvancePath);

void BM_PreRoll2000Steps(benchmark::State& bench)
{
    auto state = std::make_unique<PathState>();
    for (auto _ : bench) {
        // The pre-roll writes every ring entry and slot; only the scalars need resetting.
        state->stepCount = 0;
        state->headingDegrees = 0.0f;
        state->turnPerStep = 0.0f;
        state->pathHeadX = 0.0f;
        state->pathHeadZ = 0.0f;
        state->randomState = 1;
        for (int i = 0; i < 2000; ++i) {
            AdvancePath(*state);
        }
        benchmark::DoNotOptimize(state->dominoes[499]);
    }
}
BENCHMARK(BM_PreRoll2000Steps)->Unit(benchmark::kMicrosecond);

void BM_ChaseCameraAndView(benchmark::State& bench)
{
    auto state = std::make_unique<PathState>();
    for (int i = 0; i < 2000; ++i) {
        AdvancePath(*state);
    }
    Float3 eye{0.0f, CameraHeight, 0.0f};
    int frame = 0;
    for (auto _ : bench) {
        const PathPoint target = UpdateChaseCamera(*state, eye);
        Matrix4x4 view = ChaseCameraView(eye, target);
        benchmark::DoNotOptimize(view);
        // Walk the target along the ring so the leash is exercised.
        if (++frame % 64 == 0) {
            // Frames 64, 128 and so on include one path step, so about 1/64 of its cost is in the
            // time reported per frame.
            AdvancePath(*state);
        }
    }
}
BENCHMARK(BM_ChaseCameraAndView);

}  // namespace
