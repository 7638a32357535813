// The pipeline behaviour the saver's shaders rely on, drawn through the layer
// on the driver: with glClipControl, and as on a GL 3.3 driver without it.

#include <gtest/gtest.h>

#include "tests/gfx/layer_fixture.h"

namespace {

using Corners = std::array<std::array<float, 4>, 3>;

constexpr int Size = 32;
constexpr Rgba Black{0, 0, 0, 255};
constexpr Rgba Red{255, 0, 0, 255};
constexpr Rgba Green{0, 255, 0, 255};

// A large triangle around the centre at clip depth z (w = 1), clockwise on
// screen: bottom left, top, bottom right.
Corners Clockwise(float z, float w = 1.0f)
{
    return {{{-0.8f * w, -0.8f * w, z * w, w}, {0.0f, 0.8f * w, z * w, w}, {0.8f * w, -0.8f * w, z * w, w}}};
}

Corners CounterClockwise(float z)
{
    Corners corners = Clockwise(z);
    std::swap(corners[1], corners[2]);
    return corners;
}

class PipelineTest : public ::testing::TestWithParam<int> {
protected:
    LayerFixture layer{Size, Size, GetParam()};
};

TEST_P(PipelineTest, FrontFacesAreClockwiseAndBackFacesCulled)
{
    ASSERT_TRUE(layer.device);
    layer.Clear();
    layer.DrawTriangle(Clockwise(0.5f), Red);
    layer.Present();
    EXPECT_EQ(layer.PixelAt(Size / 2, Size / 2), Red);

    layer.Clear();
    layer.DrawTriangle(CounterClockwise(0.5f), Red);
    layer.Present();
    EXPECT_EQ(layer.PixelAt(Size / 2, Size / 2), Black);
}

TEST_P(PipelineTest, VisibleDepthIsZeroToW)
{
    ASSERT_TRUE(layer.device);
    const struct {
        float z;
        float w;
        bool visible;
    } cases[] = {
        {-0.25f, 1, false},  // in front of the near plane (visible if GL's -w..w were left as it is)
        {-0.01f, 2, false},
        {0.01f, 1, true},
        {0.5f, 2, true},
        {0.99f, 1, true},
        {1.01f, 1, false},  // beyond the far plane
    };
    for (const auto& c : cases) {
        layer.Clear();
        layer.DrawTriangle(Clockwise(c.z, c.w), Red);
        layer.Present();
        EXPECT_EQ(layer.PixelAt(Size / 2, Size / 2), c.visible ? Red : Black) << "z/w = " << c.z;
    }
}

TEST_P(PipelineTest, NearerFragmentsWinAndEqualDepthKeepsTheFirst)
{
    ASSERT_TRUE(layer.device);
    const struct {
        float firstZ;
        float secondZ;
        Rgba expected;
    } cases[] = {
        {0.6f, 0.4f, Green},  // the second, red first then green, is nearer
        {0.4f, 0.6f, Red},    // the second is farther
        {0.5f, 0.5f, Red},    // less, not less-or-equal
    };
    for (const auto& c : cases) {
        layer.Clear();
        layer.DrawTriangle(Clockwise(c.firstZ), Red);
        layer.DrawTriangle(Clockwise(c.secondZ), Green);
        layer.Present();
        EXPECT_EQ(layer.PixelAt(Size / 2, Size / 2), c.expected) << c.firstZ << " then " << c.secondZ;
    }
}

TEST_P(PipelineTest, PresentedRowsRunTopDown)
{
    ASSERT_TRUE(layer.device);
    layer.Clear();
    // A triangle in the upper left quarter of clip space (y up).
    layer.DrawTriangle({{{-0.9f, 0.1f, 0.5f, 1}, {-0.5f, 0.9f, 0.5f, 1}, {-0.1f, 0.1f, 0.5f, 1}}}, Green);
    layer.Present();
    EXPECT_EQ(layer.PixelAt(Size / 4, Size / 4 + 2), Green);
    EXPECT_EQ(layer.PixelAt(Size / 4, 3 * Size / 4), Black);
    EXPECT_EQ(layer.PixelAt(3 * Size / 4, Size / 4 + 2), Black);
}

INSTANTIATE_TEST_SUITE_P(ClipDepth, PipelineTest, ::testing::Values(0, 33),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("ClipControl") : std::string("Gl33Fallback");
                         });

TEST(HeadlessPresent, FillsTheWindowsPictureInPlaceAndCountsPresents)
{
    LayerFixture layer{Size, Size / 2};
    ASSERT_TRUE(layer.device);
    EXPECT_TRUE(layer.window.presentedPixels.empty());
    layer.Clear();
    layer.Present();
    ASSERT_EQ(layer.window.presentedPixels.size(), std::size_t{Size} * (Size / 2) * 4);
    const std::uint8_t* buffer = layer.window.presentedPixels.data();
    layer.Present();
    EXPECT_EQ(layer.window.presentedPixels.data(), buffer) << "sized once, not per frame";
    EXPECT_EQ(layer.window.presentCount, 2u);
}

}  // namespace
