/*
 * Advances the wandering path by one step: it may draw a new turn rate, moves the head and records
 * the point in the ring and, on every fourth step, among the dominoes. The state carries
 * everything from one step to the next, including the generator. The order of draw, angle and turn
 * determines the path's shape.
 */
#include "world/path.h"

#include <cmath>

#include "world/path_math.h"

PathState path;

void AdvancePath()
{
    AdvancePath(path);
}

void AdvancePath(PathState& state)
{
    const std::int32_t c = state.stepCount;

    if (c % TurnDrawInterval == 0) {
        const std::uint32_t r = NextRandom(state.randomState);
        state.turnPerStep = static_cast<float>(static_cast<int>(r % 4u) - 1);
    }

    const float rad = state.headingDegrees * DegreesToRadians;
    float sine = 0.0f;
    float cosine = 0.0f;
    SinCos(rad, sine, cosine);

    // The turn shows from the next step on: rad was taken first.
    state.headingDegrees += state.turnPerStep;
    if (std::fabs(state.headingDegrees) >= HeadingReduceLimit) {
        // Whole turns only; fmod of whole numbers is exact.
        state.headingDegrees = std::fmod(state.headingDegrees, 360.0f);
    }

    state.pathHeadX += sine * StepLength;
    state.pathHeadZ += cosine * StepLength;

    const PathPoint point{state.pathHeadX, 0.0f, state.pathHeadZ, rad};
    const int ringIndex = c % PathRingLength;
    state.pathRing[ringIndex] = point;
    if (c % DominoSpacing == 0) {
        state.dominoes[ringIndex / DominoSpacing] = point;
    }

    std::int32_t next = c + 1;
    // At 16777216 the count goes back by 8192000 to 8585216, which leaves the same remainders for
    // the ring, domino and draw intervals.
    if (next >= StepCountLimit) {
        next -= StepCountRewind;
    }
    state.stepCount = next;
}
