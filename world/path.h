#pragma once

#include <cstdint>

#include "world/path_point.h"

inline constexpr int PathRingLength = 2000;   // path points kept: the last 2000 steps
inline constexpr int DominoSpacing = 4;       // path steps between two dominoes
inline constexpr int DominoCount = PathRingLength / DominoSpacing;
inline constexpr int TurnDrawInterval = 32;   // steps between two draws of the turn rate
inline constexpr float StepLength = 0.75f;
inline constexpr float DegreesToRadians = 0.0174532924f;  // pi/180 in single precision

// A screen saver runs for days. The step count is kept where a float holds
// every whole number (the shaders receive it as a float) by rewinding it by a
// whole number of periods that changes no ring index, no domino slot, no
// turn-draw step and not the count modulo the ring length.
inline constexpr std::int32_t StepCountLimit = 1 << 24;
inline constexpr std::int32_t StepRewindPeriod = 4000;  // lcm(ring length, turn-draw interval)
inline constexpr std::int32_t StepCountRewind = StepRewindPeriod * 2048;
static_assert(StepRewindPeriod % PathRingLength == 0 && StepRewindPeriod % TurnDrawInterval == 0);
static_assert(StepCountRewind % StepRewindPeriod == 0);
static_assert(StepCountLimit - StepCountRewind > (1 << 23), "the first 2^23 counts are never rewound into");

// The heading is a whole number of degrees; reduced by whole turns once it
// reaches this size, so that adding a turn of one degree stays exact.
inline constexpr float HeadingReduceLimit = 8388608.0f;  // 2^23

// The wandering path: process-wide, lives for the whole run.
struct PathState {
    std::int32_t stepCount = 0;       // steps taken; also the number of the next step
    float headingDegrees = 0.0f;      // always a whole number of degrees
    float turnPerStep = 0.0f;         // -1, 0, +1 or +2
    float pathHeadX = 0.0f;
    float pathHeadZ = 0.0f;
    std::uint32_t randomState = 1;    // the generator's state, never seeded
    PathPoint pathRing[PathRingLength] = {};   // entry s mod 2000: the point of step s
    PathPoint dominoes[DominoCount] = {};      // slot (s mod 2000)/4: the point of step s, s a multiple of 4
};

extern PathState path;

// Takes one step of the path.
void AdvancePath();
void AdvancePath(PathState& state);
