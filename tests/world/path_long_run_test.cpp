// A saver runs for days: the step count and the heading must stay exact
// forever. Each fixture starts the state just below its limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "world/path.h"

namespace {

std::unique_ptr<PathState> PreRolled()
{
    auto state = std::make_unique<PathState>();
    for (int i = 0; i < 2000; ++i) {
        AdvancePath(*state);
    }
    return state;
}

bool SameTables(const PathState& a, const PathState& b)
{
    return std::memcmp(a.pathRing, b.pathRing, sizeof a.pathRing) == 0 &&
           std::memcmp(a.dominoes, b.dominoes, sizeof a.dominoes) == 0;
}

TEST(LongRun, StepCountIsPlainUpToTwoToTheTwentyThird)
{
    auto state = PreRolled();
    state->stepCount = (1 << 23) - 2;
    for (int i = 0; i < 8; ++i) {
        const std::int32_t before = state->stepCount;
        AdvancePath(*state);
        ASSERT_EQ(state->stepCount, before + 1);
        ASSERT_EQ(static_cast<float>(state->stepCount), static_cast<double>(before) + 1.0);
    }
}

// Two runs whose counts differ by the rewind behave identically, draw for
// draw and slot for slot; the one that crosses the limit lands on the other.
TEST(LongRun, StepCountRewindsWithoutChangingAnythingTheFrameDependsOn)
{
    for (std::int32_t below : {1, 2, 3, 31, 32, 33, 4000}) {
        auto crossing = PreRolled();
        crossing->stepCount = StepCountLimit - below;
        auto reference = std::make_unique<PathState>(*crossing);
        reference->stepCount = crossing->stepCount - StepCountRewind;

        for (int i = 0; i < 4100; ++i) {
            const std::int32_t trueCount = StepCountLimit - below + i;  // what the count would have been
            ASSERT_LT(crossing->stepCount, StepCountLimit);
            ASSERT_EQ(crossing->stepCount % PathRingLength, trueCount % PathRingLength);
            ASSERT_EQ(crossing->stepCount % TurnDrawInterval, trueCount % TurnDrawInterval);
            ASSERT_EQ(static_cast<double>(static_cast<float>(crossing->stepCount)), crossing->stepCount)
                << "frame must be exact as a float";
            AdvancePath(*crossing);
            AdvancePath(*reference);
            ASSERT_EQ(crossing->randomState, reference->randomState) << "turn draws at the same steps";
        }
        EXPECT_EQ(crossing->stepCount, reference->stepCount) << below;
        EXPECT_TRUE(SameTables(*crossing, *reference)) << below;
        EXPECT_GT(crossing->stepCount, 1 << 23);
    }
}

// While |heading| is below 2^23 every record is the unreduced one; from
// there on the heading is kept modulo whole turns and every turn stays exact.
TEST(LongRun, HeadingIsReducedByWholeTurnsAndTurnsStayExact)
{
    struct Case {
        std::int64_t startHeading;
        float turn;
    };
    const Case cases[] = {
        {(1 << 23) - 5, 2.0f},
        {(1 << 23) - 3, 1.0f},
        {-((1 << 23) - 4), -1.0f},
    };
    for (const Case& c : cases) {
        auto state = PreRolled();
        state->stepCount = 1;  // no new turn draw for the next 31 steps
        state->headingDegrees = static_cast<float>(c.startHeading);
        state->turnPerStep = c.turn;

        std::int64_t trueHeading = c.startHeading;
        for (int i = 0; i < 30; ++i) {
            const std::int32_t step = state->stepCount;
            AdvancePath(*state);
            const float expectedDegrees = std::llabs(trueHeading) < (1 << 23)
                ? static_cast<float>(trueHeading)
                : static_cast<float>(trueHeading % 360);
            ASSERT_EQ(state->pathRing[step].angle, expectedDegrees * DegreesToRadians)
                << "start " << c.startHeading << " step " << i;
            trueHeading += static_cast<std::int64_t>(c.turn);
            ASSERT_LT(std::fabs(state->headingDegrees), 16777216.0f);
            ASSERT_EQ(static_cast<std::int64_t>(state->headingDegrees) % 360, trueHeading % 360);
        }
        EXPECT_LT(std::fabs(state->headingDegrees), 360.0f) << "reduced after crossing 2^23";
    }
}

}  // namespace
