/*
 * Checks the chase camera and its matrices against hand-worked positions and recorded
 * single-precision values. The leash tests place a target in the path ring, or walk a real path,
 * then let the update move an eye in place. The matrix tests push points through the view matrix,
 * or compare its entries directly, and pin the projection constants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "world/camera.h"

namespace {

// Height is left out because the leash is measured on the ground plane; the eye's constant 20
// units of height would otherwise lengthen every result.
float GroundDistance(Float3 eye, PathPoint target)
{
    const float dx = eye.x - target.x;
    const float dz = eye.z - target.z;
    return std::sqrt(dx * dx + dz * dz);
}

// A path state whose camera target (the ring entry 1000 steps behind the
// head) is the given point.
std::unique_ptr<PathState> WithTarget(float x, float z)
{
    // With 2000 steps taken, the slot is (2000 + 1000) % 2000 = 1000. This must match the index
    // UpdateChaseCamera computes, or it would read a zeroed entry.
    auto state = std::make_unique<PathState>();
    state->stepCount = 2000;
    state->pathRing[(2000 + CameraTargetLag) % PathRingLength] = {x, 0.0f, z, 0.5f};
    return state;
}

// Both limits are inclusive, so distances of exactly 20 and 100 move nothing. For the diagonal
// case the eye is offset (-90, -120) from its target, a length of 150. Shortening that to 100
// gives (-60, -80), which puts the eye at (30, 40).
TEST(ChaseCamera, LeashKeepsTheEyeBetweenTwentyAndOneHundred)
{
    struct Case {
        const char* name;
        float targetX;
        float targetZ;
        Float3 expectedEye;
    };
    // Eye starts at (0, 20, 0); targets along +z and along a diagonal.
    const Case cases[] = {
        {"exactly 20 stays", 0.0f, 20.0f, {0.0f, 20.0f, 0.0f}},
        {"exactly 100 stays", 0.0f, 100.0f, {0.0f, 20.0f, 0.0f}},
        {"in between stays", 30.0f, 40.0f, {0.0f, 20.0f, 0.0f}},
        {"10 away is pushed out to 20", 0.0f, 10.0f, {0.0f, 20.0f, -10.0f}},
        {"150 away is pulled in to 100", 0.0f, 150.0f, {0.0f, 20.0f, 50.0f}},
        {"diagonal 150 pulled in", 90.0f, 120.0f, {30.0f, 20.0f, 40.0f}},
        {"straight above goes to z + 20", 0.0f, 0.0f, {0.0f, 20.0f, 20.0f}},
    };
    for (const Case& c : cases) {
        auto state = WithTarget(c.targetX, c.targetZ);
        // The update changes the eye in place, so each case needs a new one at the origin.
        Float3 eye{0.0f, CameraHeight, 0.0f};
        const PathPoint target = UpdateChaseCamera(*state, eye);
        EXPECT_EQ(target.x, c.targetX) << c.name;
        // Exact where nothing moves; a few units in the last place where
        // the bearing goes through double sine and cosine.
        EXPECT_NEAR(eye.x, c.expectedEye.x, 1e-4f) << c.name;
        // Height is compared exactly because the update never writes y.
        EXPECT_EQ(eye.y, CameraHeight) << c.name;
        EXPECT_NEAR(eye.z, c.expectedEye.z, 1e-4f) << c.name;
    }
}

TEST(ChaseCamera, AboveTheTargetKeepsItsX)
{
    // At distance zero there is no bearing to keep: atan2(0, 0) gives 0, whose sine is 0 and
    // cosine 1. The eye therefore moves 20 along +z, from -3 to 17, without rounding.
    auto state = WithTarget(7.0f, -3.0f);
    Float3 eye{7.0f, CameraHeight, -3.0f};
    UpdateChaseCamera(*state, eye);
    EXPECT_EQ(eye.x, 7.0f);
    EXPECT_EQ(eye.z, 17.0f);
}

TEST(ChaseCamera, FirstFramesAfterThePreRoll)
{
    auto state = std::make_unique<PathState>();
    for (int i = 0; i < 2000; ++i) {
        AdvancePath(*state);
    }
    // The origin is about 453 from the target, so the first update pulls the eye in to a distance
    // of 100. The exact comparisons below depend on the order of the float and double conversions
    // in the update.
    Float3 eye{0.0f, CameraHeight, 0.0f};
    const PathPoint target = UpdateChaseCamera(*state, eye);
    EXPECT_EQ(target.x, 407.124817f);
    EXPECT_EQ(target.z, 198.783081f);
    EXPECT_EQ(eye.x, 317.264099f);
    EXPECT_EQ(eye.y, 20.0f);
    EXPECT_EQ(eye.z, 154.907639f);

    // The target advances 0.75 per step, slantwise to the eye, so the distance shrinks by only
    // about 0.48 a frame. It stays between 20 and 100, which is why the eye must not move.
    const float expected[] = {99.529f, 99.052f, 98.568f, 98.078f};
    for (float distance : expected) {
        AdvancePath(*state);
        const Float3 before = eye;
        const PathPoint next = UpdateChaseCamera(*state, eye);
        EXPECT_NEAR(GroundDistance(eye, next), distance, 1e-3f);
        EXPECT_EQ(eye.x, before.x) << "within the leash the eye stays";
        EXPECT_EQ(eye.z, before.z);
    }
}

// Multiplies a row vector by the matrix. A w of 1 adds the translation in the fourth row; a w of 0
// leaves it out, as a pure direction needs.
Float4 Transform(Float4 p, const Matrix4x4& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]};
}

TEST(LookToLH, MapsEyeToOriginDirectionToPlusZAndUpToPlusY)
{
    const Float4 eye{317.264099f, 20.0f, 154.907639f, 0.0f};
    // The w of 9.6 stands where ChaseCameraView passes the target's angle. It must not affect the
    // result, since normalizing uses x, y and z alone.
    const Float4 direction{407.124817f - eye.x, -20.0f, 198.783081f - eye.z, 9.6f};
    const Matrix4x4 view = LookToLH(eye, direction, {0.0f, 1.0f, 0.0f, 0.0f});

    const Float4 origin = Transform({eye.x, eye.y, eye.z, 1.0f}, view);
    EXPECT_NEAR(origin.x, 0.0f, 1e-4f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-4f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-4f);

    // Eye plus direction is the watched point itself, so it must land on the +z axis at its true
    // distance, about 102 here.
    const Float4 ahead = Transform({eye.x + direction.x, eye.y + direction.y, eye.z + direction.z, 1.0f}, view);
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-3f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-3f);
    EXPECT_NEAR(ahead.z, length, 1e-3f);

    // Left-handed: world +y stays up, the right axis is up x forward.
    const Float4 up = Transform({0.0f, 1.0f, 0.0f, 0.0f}, view);
    // The view looks down 20 over a ground distance of 100, so world up keeps about 0.98 of its
    // length on the y axis.
    EXPECT_GT(up.y, 0.9f);
    EXPECT_NEAR(up.x, 0.0f, 1e-6f);
    EXPECT_EQ(view.m[3][3], 1.0f);
    EXPECT_EQ(view.m[0][3], 0.0f);
    EXPECT_EQ(view.m[1][3], 0.0f);
    EXPECT_EQ(view.m[2][3], 0.0f);
    EXPECT_EQ(view.m[1][0], 0.0f) << "no roll: the right axis stays horizontal";
}

TEST(LookToLH, AlongPlusZIsAPureTranslation)
{
    // The direction has length 5 and must be normalized first; left as it is, it would scale the z
    // axis.
    const Matrix4x4 view = LookToLH({1.0f, 2.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 5.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    const Matrix4x4 expected = {{
        {1.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {-1.0f, -2.0f, -3.0f, 1.0f},
    }};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(view.m[r][c], expected.m[r][c]) << r << "," << c;
        }
    }
}

TEST(LookToLH, ZeroDirectionGivesZeroAxesNotNaN)
{
    // Without the zero check in Normalize3, this would multiply zero by an infinite inverse length
    // and fill the axes with NaN.
    const Matrix4x4 view = LookToLH({1.0f, 2.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    for (const auto& row : view.m) {
        for (float v : row) {
            EXPECT_FALSE(std::isnan(v));
        }
    }
}

TEST(Projection, UsesTheSinglePrecisionValuesAsWritten)
{
    // The x scale is the y scale divided by the aspect of 1.6. The two 500/499 terms map depth 1
    // to 0 and depth 500 to 1 after the division by w.
    EXPECT_EQ(ProjectionMatrix.m[0][0], 4.74734592f);
    EXPECT_EQ(ProjectionMatrix.m[1][1], 7.59575367f);
    EXPECT_EQ(ProjectionMatrix.m[2][2], 500.0f / 499.0f);
    EXPECT_EQ(ProjectionMatrix.m[2][3], 1.0f);
    EXPECT_EQ(ProjectionMatrix.m[3][2], -500.0f / 499.0f);
    // cot(7.5 degrees) computed in double lands one unit in the last place higher.
    EXPECT_EQ(std::nextafter(ProjectionMatrix.m[1][1], 10.0f), static_cast<float>(1.0 / std::tan(7.5 * 3.14159265358979323846 / 180.0)));
}

}  // namespace
