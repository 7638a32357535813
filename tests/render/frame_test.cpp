// Whole frames rendered headless through set-up and RenderFrame, held against
// the CPU reference and checked for the properties a wrong matrix order,
// winding or schedule would break.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/gfx/gfx_faults.h"
#include "platform/window/host_window.h"
#include "tests/render/allocation_counter.h"
#include "render/frame_render.h"
#include "render/graphics_setup.h"
#include "tests/render/reference_renderer.h"
#include "world/camera.h"
#include "world/path.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 200;

// Share of pixels whose colour differs by more than a rounding's worth.
double DifferingShare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (std::abs(int(a[i + k]) - int(b[i + k])) > 24) {
                ++differing;
                break;
            }
        }
    }
    return double(differing) / double(a.size() / 4);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphics = GraphicsObjects{};
        gfx::test::ResetHooks();
        path = PathState{};
        cameraEye = {0.0f, CameraHeight, 0.0f};
        window = HostWindow{};
        window.width = Width;
        window.height = Height;
    }

    void TearDown() override
    {
        graphics = GraphicsObjects{};
        gfx::test::ResetHooks();
    }

    // Set-up and pre-roll as at window creation, then the first frame; returns
    // the constants that frame should have used.
    ConstantBuffer RenderFirstFrame()
    {
        EXPECT_EQ(InitGraphics(&window), S_OK);
        for (int i = 0; i < 2000; ++i) {
            AdvancePath();
        }
        Float3 eye = cameraEye;
        const PathPoint target = UpdateChaseCamera(path, eye);
        ConstantBuffer constants{};
        constants.View = ChaseCameraView(eye, target);
        constants.Projection = ProjectionMatrix;
        constants.frame = static_cast<float>(path.stepCount);
        constants.cycle = FallCycle;
        dominoesDrawn.assign(path.dominoes, path.dominoes + DominoCount);

        RenderFrame();
        EXPECT_EQ(PicturesOf(window).presentCount, 1u);
        EXPECT_EQ(path.stepCount, 2001);
        return constants;
    }

    HostWindow window;
    std::vector<PathPoint> dominoesDrawn;
};

TEST_F(FrameTest, FirstFrameMatchesTheReferenceRendering)
{
    const ConstantBuffer constants = RenderFirstFrame();
    const std::vector<std::uint8_t>& picture = PicturesOf(window).presentedPixels;
    ASSERT_EQ(picture.size(), std::size_t{Width} * Height * 4);

    const auto reference = RenderReference(constants, dominoesDrawn.data(), DominoCount, Width, Height);
    EXPECT_LT(DifferingShare(picture, reference), 0.02) << "the GPU's first frame is not the reference picture";

    // The comparison would catch the faults that keep a picture plausible.
    ReferenceFaults transposed;
    transposed.transposeView = true;
    EXPECT_GT(DifferingShare(picture, RenderReference(constants, dominoesDrawn.data(), DominoCount, Width, Height,
                                                      transposed)),
              0.1);
    ReferenceFaults wrongWinding;
    wrongWinding.frontFacesCulled = true;
    EXPECT_GT(DifferingShare(picture, RenderReference(constants, dominoesDrawn.data(), DominoCount, Width, Height,
                                                      wrongWinding)),
              0.05);
}

TEST_F(FrameTest, FirstFrameShowsTheTrailWithTheFallFrontAtTheCentre)
{
    RenderFirstFrame();
    const std::vector<std::uint8_t>& picture = PicturesOf(window).presentedPixels;
    const auto at = [&](int x, int y) { return &picture[(std::size_t(y) * Width + x) * 4]; };

    std::size_t lit = 0, grey = 0;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        const bool black = picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 0;
        lit += black ? 0 : 1;
        grey += picture[i] == picture[i + 1] && picture[i + 1] == picture[i + 2] && std::abs(picture[i] - 128) <= 1;
        EXPECT_EQ(picture[i + 3], 255) << "opaque everywhere";
    }
    EXPECT_GT(lit, picture.size() / 4 / 10) << "a trail covers a good part of the picture";
    EXPECT_GT(grey, 50u) << "edges are drawn in mid-grey";

    // The camera watches the domino in slot 250; those just older than it
    // (249 at 30 degrees, 248 at 60) are falling, right at the picture's centre.
    std::size_t centreLit = 0;
    for (int y = Height / 2 - 10; y < Height / 2 + 10; ++y) {
        for (int x = Width / 2 - 16; x < Width / 2 + 16; ++x) {
            centreLit += at(x, y)[0] + at(x, y)[1] + at(x, y)[2] > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(centreLit, 100u) << "the fall front is drawn at the centre";

    // Rows run top-down: the ground plane is below the camera, so the far
    // distance (the horizon, where nothing is drawn) is at the top.
    std::size_t topRowsLit = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < Width; ++x) {
            topRowsLit += at(x, y)[0] + at(x, y)[1] + at(x, y)[2] > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(topRowsLit, 0u);
}

TEST_F(FrameTest, WithoutClipControlThePictureIsTheSame)
{
    RenderFirstFrame();
    const std::vector<std::uint8_t> withClipControl = PicturesOf(window).presentedPixels;

    // Again from the start, on a device as a GL 3.3 driver would give it.
    SetUp();
    gfx::test::LimitGlVersion(33);
    RenderFirstFrame();
    EXPECT_LT(DifferingShare(PicturesOf(window).presentedPixels, withClipControl), 0.002);
}

TEST_F(FrameTest, SuccessiveFramesDifferByOnePathStep)
{
    RenderFirstFrame();
    const std::vector<std::uint8_t> first = PicturesOf(window).presentedPixels;
    const std::uint8_t* buffer = PicturesOf(window).presentedPixels.data();
    RenderFrame();
    EXPECT_EQ(PicturesOf(window).presentCount, 2u);
    EXPECT_EQ(PicturesOf(window).presentedPixels.data(), buffer) << "the picture's buffer is sized once";
    EXPECT_NE(PicturesOf(window).presentedPixels, first) << "the fall front moved";
    EXPECT_LT(DifferingShare(PicturesOf(window).presentedPixels, first), 0.2) << "by one step only";
}

TEST_F(FrameTest, FramesAllocateNothing)
{
    RenderFirstFrame();  // the first frame links the shaders and sizes the picture
    allocation_counter::Start();
    for (int i = 0; i < 8; ++i) {  // two domino slots rewritten on the way
        RenderFrame();
    }
    EXPECT_EQ(allocation_counter::Stop(), 0);
    EXPECT_EQ(PicturesOf(window).presentCount, 9u);
}

}  // namespace
