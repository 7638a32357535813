// Graphics set-up on the real driver, and its failures through the layer's
// fault seam (the driver cannot be made to fail a given call) and a hidden
// resource.

#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <string>

#include "tests/gfx/gfx_faults.h"
#include "platform/window/host_window.h"
#include "render/frame_render.h"
#include "render/graphics_setup.h"
#include "render/layouts.h"
#include "world/camera.h"
#include "world/path.h"
#include "tests/render/hidden_resource.h"

namespace {

using gfx::ObjectKind;

// Holders in declaration order, as bits 0..10.
std::bitset<11> FilledHolders()
{
    // The order here fixes the meaning of each bit, and the strings of zeros and ones in the
    // failure table rely on it: bit 0 is the device, bit 10 the depth-stencil view.
    const bool filled[11] = {
        static_cast<bool>(graphics.device),       static_cast<bool>(graphics.context),
        static_cast<bool>(graphics.swapChain),    static_cast<bool>(graphics.renderTargetView),
        static_cast<bool>(graphics.vertexShader), static_cast<bool>(graphics.pixelShader),
        static_cast<bool>(graphics.inputLayout),  static_cast<bool>(graphics.instanceBuffer),
        static_cast<bool>(graphics.constantBuffer), static_cast<bool>(graphics.depthTexture),
        static_cast<bool>(graphics.depthStencilView),
    };
    std::bitset<11> bits;
    for (int i = 0; i < 11; ++i) {
        bits[static_cast<std::size_t>(i)] = filled[i];
    }
    return bits;
}

// The code under test keeps its state in globals (graphics, graphicsSetupStatus, path, cameraEye),
// so every test starts by putting them back and ends by releasing its objects and clearing the
// injected faults. Otherwise one test's objects would show up in the next one's live counts.
class GraphicsSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graphics = GraphicsObjects{};
        graphicsSetupStatus = GraphicsSetupStatus{};
        gfx::test::ResetHooks();
        ShowAllResources();
        path = PathState{};
        cameraEye = {0.0f, CameraHeight, 0.0f};
        // The pre-roll leaves stepCount at 2000, which is why two frames later the tests expect
        // 2002.
        for (int i = 0; i < 2000; ++i) {
            AdvancePath();
        }
        window.width = 64;
        window.height = 40;
    }

    void TearDown() override
    {
        gfx::test::ResetHooks();
        ShowAllResources();
        graphics = GraphicsObjects{};
    }

    // References to the back buffer besides this test's own.
    UINT BackBufferReferences()
    {
        // GetBuffer adds a reference for the caller, and Release returns the count left once it is
        // gone. The swap chain must exist.
        ID3D11Texture2D* backBuffer = nullptr;
        EXPECT_EQ(graphics.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
        return backBuffer->Release();
    }

    HostWindow window;
};

TEST_F(GraphicsSetupTest, BuildsEveryObjectAndDrawsFrames)
{
    ASSERT_EQ(InitGraphics(&window), S_OK);
    EXPECT_EQ(FilledHolders().count(), 11u);
    // Ten calls fill eleven holders: the first makes the device, context and swap chain together,
    // the second fetches the back buffer, which has no holder, and the other eight fill one each.
    EXPECT_EQ(gfx::test::CreateCallCount(), 10);
    EXPECT_EQ(BackBufferReferences(), 2u) << "the swap chain's and the render target view's; set-up's own released";

    testing::internal::CaptureStderr();
    RenderFrame();
    RenderFrame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PicturesOf(window).presentCount, 2u);
    EXPECT_EQ(path.stepCount, 2002);
}

TEST_F(GraphicsSetupTest, StopsAtTheFailingCallAndKeepsWhatItMade)
{
    constexpr HRESULT Injected = static_cast<HRESULT>(0x887A0005u);
    struct Case {
        int failingCall;    // create calls in set-up order
        HRESULT returned;
        int step;
        const char* holders;  // filled holders, device first
    };
    // A holder is filled if its object was made before the failing call, but holders are not
    // declared in set-up order. With call 6 failing, the first four are filled, the five for
    // shaders, layout and buffers are empty, and the last two, the depth texture and its view, are
    // filled already: 11110000011. Row 5 is the exception: set-up returns S_OK and makes all the
    // later objects, yet the status keeps step 7 and the frames still draw nothing.
    const Case cases[] = {
        {1, Injected, 3, "00000000000"},   // device and swap chain
        {2, Injected, 4, "11100000000"},   // back buffer
        {3, Injected, 5, "11100000000"},   // render target view
        {4, Injected, 6, "11110000000"},   // depth texture
        {5, S_OK, 7, "11111111110"},       // depth-stencil view: set-up goes on
        {6, Injected, 9, "11110000011"},   // vertex shader
        {7, Injected, 10, "11111000011"},  // input layout
        {8, Injected, 11, "11111010011"},  // pixel shader
        {9, Injected, 12, "11111110011"},  // instance buffer
        {10, Injected, 13, "11111111011"}, // constant buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "create call " << c.failingCall << " fails");
        // Drops what the previous round made, so that the holders show this round only. The path
        // is not put back, so its steps are compared with a count taken in each round.
        graphics = GraphicsObjects{};
        gfx::test::ResetHooks();
        gfx::test::FailCreateCall(c.failingCall, Injected);

        EXPECT_EQ(InitGraphics(&window), c.returned);
        std::string holders = FilledHolders().to_string();
        // to_string writes the highest bit first, so the text is turned round to match the table.
        holders = std::string(holders.rbegin(), holders.rend());  // bit 0 (device) first
        EXPECT_EQ(holders, c.holders);
        EXPECT_EQ(graphicsSetupStatus.step, c.step);
        EXPECT_EQ(graphicsSetupStatus.code, Injected);
        // When the first call fails there is no swap chain to ask. After that the swap chain holds
        // one reference and the view, once made, a second.
        if (graphics.swapChain) {
            EXPECT_EQ(BackBufferReferences(), graphics.renderTargetView ? 2u : 1u)
                << "set-up's own reference to the back buffer is released";
        }

        // Frames afterwards draw nothing, take their path step and say why once.
        const std::int32_t steps = path.stepCount;
        testing::internal::CaptureStderr();
        RenderFrame();
        RenderFrame();
        const std::string report = testing::internal::GetCapturedStderr();
        char expected[128];
        // The whole output is compared, so a second line from the second frame would fail the test
        // too.
        std::snprintf(expected, sizeof expected, "dominoes: graphics set-up failed at step %d (%s): 0x887A0005; drawing nothing\n",
                      c.step, graphicsSetupStatus.action);
        EXPECT_EQ(report, expected);
        EXPECT_EQ(PicturesOf(window).presentCount, 0u);
        EXPECT_EQ(path.stepCount, steps + 2);
    }
}

TEST_F(GraphicsSetupTest, AMissingVertexShaderResourceFailsItsCreateCall)
{
    // No create call is made to fail here: the vertex shader's lookup finds nothing. Which error
    // comes back is left open; it only has to be a failure and the same one the status records.
    // The depth view is made before this step and the constant buffer after it, hence one filled
    // and one empty.
    HideResourceForTesting("VS", "SHADER");
    const HRESULT result = InitGraphics(&window);
    EXPECT_TRUE(FAILED(result));
    EXPECT_EQ(graphicsSetupStatus.step, 9);
    EXPECT_EQ(graphicsSetupStatus.code, result);
    EXPECT_TRUE(graphics.depthStencilView);
    EXPECT_FALSE(graphics.vertexShader);
    EXPECT_FALSE(graphics.constantBuffer);

    testing::internal::CaptureStderr();
    RenderFrame();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("step 9 (create vertex shader)"), std::string::npos);
}

TEST_F(GraphicsSetupTest, FramesBeforeAnySetUpDrawNothing)
{
    // SetUp has emptied both the holders and the status, so there is no failed step to name and
    // the message is a different one. It comes once for two frames, while the path still takes
    // both steps.
    testing::internal::CaptureStderr();
    RenderFrame();
    RenderFrame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dominoes: graphics not set up; drawing nothing\n");
    EXPECT_EQ(path.stepCount, 2002);
}

TEST_F(GraphicsSetupTest, SetUpTwiceLeavesOneObjectPerHolder)
{
    ASSERT_EQ(InitGraphics(&window), S_OK);
    RenderFrame();
    // The holders are still full from the first set-up, so this one has to release the old objects
    // as it replaces them; a leaked reference would show as a count too high below.
    ASSERT_EQ(InitGraphics(&window), S_OK);
    const struct {
        ObjectKind kind;
        int live;
    } expected[] = {
        {ObjectKind::Device, 1},       {ObjectKind::DeviceContext, 1},  {ObjectKind::SwapChain, 1},
        {ObjectKind::RenderTargetView, 1}, {ObjectKind::VertexShader, 1}, {ObjectKind::PixelShader, 1},
        {ObjectKind::InputLayout, 1},  {ObjectKind::Buffer, 2},         {ObjectKind::DepthStencilView, 1},
        {ObjectKind::Texture2D, 2},  // the depth texture and the swap chain's back buffer
    };
    for (const auto& e : expected) {
        EXPECT_EQ(gfx::test::LiveObjectCount(e.kind), e.live) << "object kind " << static_cast<int>(e.kind);
    }
    RenderFrame();
    // One frame from each set-up: the count goes with the window and carries on over the new swap
    // chain.
    EXPECT_EQ(PicturesOf(window).presentCount, 2u);

    // With the holders empty nothing may stay alive, so a reference kept anywhere else shows up as
    // a count above 0.
    graphics = GraphicsObjects{};
    for (int kind = 0; kind < static_cast<int>(ObjectKind::Count); ++kind) {
        EXPECT_EQ(gfx::test::LiveObjectCount(static_cast<ObjectKind>(kind)), 0) << "object kind " << kind;
    }
}

TEST_F(GraphicsSetupTest, ANewSetUpReportsItsOwnFailureAgain)
{
    gfx::test::FailCreateCall(6, E_FAIL);
    InitGraphics(&window);
    testing::internal::CaptureStderr();
    RenderFrame();
    // Reading the capture also ends it, which must happen before the next one starts.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");

    // The same call fails with the same code, so only the new set-up can account for a second
    // report. Two frames then check that it is again given once.
    gfx::test::FailCreateCall(6, E_FAIL);
    InitGraphics(&window);
    testing::internal::CaptureStderr();
    RenderFrame();
    RenderFrame();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dominoes: graphics set-up failed at step 9 (create vertex shader): 0x80004005; drawing nothing\n");
}

TEST_F(GraphicsSetupTest, ClearingTheContextStateDropsEveryBinding)
{
    ASSERT_EQ(InitGraphics(&window), S_OK);
    // A frame first, so that the context has bindings to drop.
    RenderFrame();
    graphics.context->ClearState();
    // Nothing is bound now: a draw on the bare context does nothing and does not crash.
    graphics.context->DrawInstanced(DominoStripVertices, DominoCount, 0, 0);
    // Without the holders' references the objects go: the context held none.
    graphics.constantBuffer.Reset();
    graphics.instanceBuffer.Reset();
    graphics.vertexShader.Reset();
    // Both the instance and the constant buffer count under this kind, so 0 means that neither is
    // still held.
    EXPECT_EQ(gfx::test::LiveObjectCount(ObjectKind::Buffer), 0);
    EXPECT_EQ(gfx::test::LiveObjectCount(ObjectKind::VertexShader), 0);
}

}  // namespace
