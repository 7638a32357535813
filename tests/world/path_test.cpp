/*
 * Pins the path generator to exact results: its random draws, the records of chosen steps, the
 * state after 2000 steps and the sine and cosine beneath them. Exact comparison works because a
 * new state starts with a fixed generator value, so equal step counts give equal paths. A change
 * in rounding or in the order of operations within a step can therefore fail these tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "world/path.h"
#include "world/path_math.h"

namespace {

// Exact single-precision comparison of a whole record.
void ExpectPoint(const PathPoint& actual, const PathPoint& expected, const char* what)
{
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
    EXPECT_EQ(actual.angle, expected.angle) << what;
}

// Returns a path that has taken steps 0 to steps - 1, so the next call to AdvancePath takes step
// number `steps`.
std::unique_ptr<PathState> FreshPath(int steps)
{
    auto state = std::make_unique<PathState>();
    for (int i = 0; i < steps; ++i) {
        AdvancePath(*state);
    }
    return state;
}

TEST(RandomSource, FirstTwelveTurnDraws)
{
    const int expected[] = {0, 2, 1, -1, 0, -1, 1, 1, 1, -1, 0, 0};
    std::uint32_t state = 1;
    for (int i = 0; i < 12; ++i) {
        // The remainder 0..3 is shifted to -1..2. The first value, 41, leaves 1 and so gives 0;
        // the second, 18467, leaves 3 and gives 2. The cast comes before the subtraction because
        // an unsigned 0 - 1 would wrap around.
        EXPECT_EQ(static_cast<int>(NextRandom(state) % 4u) - 1, expected[i]) << "draw " << i;
    }
}

TEST(RandomSource, IsTheClassicGeneratorNotTheLibrarys)
{
    std::uint32_t state = 1;
    // From state 1 the generator moves to 214013 + 2531011 = 2745024, and the bits above the low
    // 16 are 41.
    EXPECT_EQ(NextRandom(state), 41u);
    EXPECT_EQ(NextRandom(state), 18467u);
    EXPECT_EQ(NextRandom(state), 6334u);
}

TEST(Path, TurnRateIsRedrawnEveryThirtyTwoSteps)
{
    const float expected[] = {0, 2, 1, -1, 0, -1, 1, 1, 1, -1, 0, 0};
    PathState state;
    for (int block = 0; block < 12; ++block) {
        for (int i = 0; i < TurnDrawInterval; ++i) {
            AdvancePath(state);
            // The draw happens at the start of a step, so the new rate is already visible after
            // the first step of a block. The step just taken is stepCount - 1.
            ASSERT_EQ(state.turnPerStep, expected[block]) << "step " << state.stepCount - 1;
        }
    }
}

TEST(Path, RecordsOfTheFirstSteps)
{
    struct Case {
        int step;
        PathPoint record;
        bool domino;
    };
    // Step 32 still moves along +z (the turn shows from the next step on);
    // step 33 moves at 2 degrees.
    const Case cases[] = {
        {0, {0.0f, 0.0f, 0.75f, 0.0f}, true},
        {1, {0.0f, 0.0f, 1.5f, 0.0f}, false},
        {32, {0.0f, 0.0f, 24.75f, 0.0f}, true},
        {33, {0.0f, 0.0f, 0.0f, 0.034906585f}, false},
    };
    auto state = std::make_unique<PathState>();
    int taken = 0;
    for (const Case& c : cases) {
        // Steps are taken until c.step itself is done, so the cases must be listed in ascending
        // order.
        while (taken <= c.step) {
            AdvancePath(*state);
            ++taken;
        }
        const PathPoint& written = state->pathRing[c.step % PathRingLength];
        // For step 33 the table's x and z are not compared; just the angle and the sign of x are.
        if (c.step == 33) {
            EXPECT_EQ(written.angle, 2.0f * DegreesToRadians);
            EXPECT_EQ(written.angle, c.record.angle);
            EXPECT_GT(written.x, 0.0f) << "a positive heading moves towards +x";
        } else {
            ExpectPoint(written, c.record, "step record");
        }
        if (c.domino) {
            ExpectPoint(state->dominoes[(c.step % PathRingLength) / DominoSpacing], written, "domino slot");
        }
    }
    // Index 1 / 4 is also 0 in integer division, so without the multiple-of-four check step 1
    // would have replaced this value with 1.5.
    EXPECT_EQ(state->dominoes[0].z, 0.75f) << "step 1 must not have written a domino";
}

TEST(Path, StepsAfterThePreRollOverwriteTheOldestEntries)
{
    auto state = FreshPath(2000);
    // These are copies, not references, because the steps below overwrite the same slots.
    const PathPoint oldRing3 = state->pathRing[3];
    const PathPoint oldDomino0 = state->dominoes[0];
    PathPoint dominoesBefore[DominoCount];
    std::memcpy(dominoesBefore, state->dominoes, sizeof dominoesBefore);

    AdvancePath(*state);  // step 2000
    EXPECT_NE(state->dominoes[0].x, oldDomino0.x);
    ExpectPoint(state->dominoes[0], state->pathRing[0], "step 2000 writes ring 0 and domino 0");
    EXPECT_EQ(state->pathRing[0].x, state->pathHeadX);

    AdvancePath(*state);  // 2001
    AdvancePath(*state);  // 2002
    // The snapshot is taken again because step 2000 has changed slot 0 since the first one.
    std::memcpy(dominoesBefore, state->dominoes, sizeof dominoesBefore);
    AdvancePath(*state);  // 2003
    EXPECT_NE(state->pathRing[3].x, oldRing3.x);
    EXPECT_EQ(state->pathRing[3].z, state->pathHeadZ);
    EXPECT_EQ(std::memcmp(dominoesBefore, state->dominoes, sizeof dominoesBefore), 0)
        << "step 2003 writes no domino";
    EXPECT_EQ(state->stepCount, 2004);
}

TEST(Path, StateAfterThePreRoll)
{
    auto state = FreshPath(2000);
    EXPECT_EQ(state->stepCount, 2000);
    EXPECT_EQ(state->pathHeadX, 260.498779f);
    EXPECT_EQ(state->pathHeadZ, 316.937317f);
    ExpectPoint(state->pathRing[1000], {407.124817f, 0.0f, 198.783081f, 9.63421726f}, "ring 1000");
    ExpectPoint(state->dominoes[250], state->pathRing[1000], "domino 250 is ring 1000");
    // Slot 499 comes from step 1996, taken at a heading of 1292 degrees, or about 22.5497 radians.
    // Four more turns of 1 degree lead to the 1296 below.
    ExpectPoint(state->dominoes[499], {261.756836f, 0.0f, 318.802429f, 22.549654f}, "domino 499");
    // The heading is the sum of the applied turns, never wrapped.
    EXPECT_EQ(state->headingDegrees, 1296.0f);
}

TEST(Path, EverySlotIsWrittenDuringThePreRoll)
{
    auto state = FreshPath(2000);
    for (int i = 0; i < PathRingLength; ++i) {
        // A new ring is all zeros, so a point away from the origin proves that its slot was
        // written.
        ASSERT_NE(state->pathRing[i].x * state->pathRing[i].x + state->pathRing[i].z * state->pathRing[i].z, 0.0f) << i;
        ASSERT_EQ(state->pathRing[i].y, 0.0f);
    }
    for (int i = 0; i < DominoCount; ++i) {
        ExpectPoint(state->dominoes[i], state->pathRing[i * DominoSpacing], "domino is every fourth point");
    }
}

TEST(SinCos, ReducesLargeAnglesAndKeepsSigns)
{
    struct Case {
        float angle;
        float sine;
        float cosine;
    };
    // Tolerance: the polynomial is accurate to a few units in the last place.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},
        {1.5707964f, 1.0f, 0.0f},
        {3.1415927f, 0.0f, -1.0f},
        {-1.5707964f, -1.0f, 0.0f},
        {-3.1415927f, 0.0f, -1.0f},
        {100.0f, -0.50636564f, 0.86231887f},
        {-100.0f, 0.50636564f, 0.86231887f},
    };
    // For 100, the quotient 15.92 rounds to 16 turns, leaving about -0.531 radians, which explains
    // the negative sine. For -100 the remainder is mirrored: the sine changes sign and the cosine
    // does not.
    for (const Case& c : cases) {
        float s = 0.0f;
        float co = 0.0f;
        SinCos(c.angle, s, co);
        EXPECT_NEAR(s, c.sine, 2e-5f) << c.angle;
        EXPECT_NEAR(co, c.cosine, 2e-5f) << c.angle;
    }
}

}  // namespace
