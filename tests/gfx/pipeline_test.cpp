// The pipeline behaviour the saver's shaders rely on, drawn through the layer
// on the driver: with glClipControl, and as on a GL 3.3 driver without it.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/gfx/inspect.h"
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

TEST_P(PipelineTest, ClearingDepthAloneKeepsTheStencil)
{
    // Clears in turn, with the stencil and the depth they leave: a triangle
    // at depth 0.5 shows only where the depth was cleared to 1.
    const struct {
        UINT flags;
        float depth;
        std::uint8_t stencil;
        std::uint8_t stencilAfter;
        bool triangleShows;
    } clears[] = {
        {D3D11_CLEAR_DEPTH, 1.0f, 9, 0, true},                          // never cleared before: 0
        {D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 7, 7, false},
        {D3D11_CLEAR_DEPTH, 1.0f, 0, 7, true},
        {D3D11_CLEAR_STENCIL, 1.0f, 3, 3, false},                       // depth kept at 0.25 from before
        {D3D11_CLEAR_DEPTH, 0.25f, 200, 3, false},
        {D3D11_CLEAR_DEPTH, 1.0f, 0, 3, true},
    };
    for (std::size_t i = 0; i < std::size(clears); ++i) {
        layer.context->OMSetRenderTargets(1, layer.renderTarget.GetAddressOf(), layer.depthStencil.Get());
        const float black[4] = {0, 0, 0, 1};
        layer.context->ClearRenderTargetView(layer.renderTarget.Get(), black);
        if (i == 3) {
            layer.context->ClearDepthStencilView(layer.depthStencil.Get(), D3D11_CLEAR_DEPTH, 0.25f, 0);
        }
        layer.context->ClearDepthStencilView(layer.depthStencil.Get(), clears[i].flags, clears[i].depth,
                                             clears[i].stencil);
        EXPECT_EQ(gfx::test::StencilAt(layer.depthTexture.Get(), Size / 2, Size / 2), clears[i].stencilAfter)
            << "clear " << i;
        layer.DrawTriangle(Clockwise(0.5f), Green);
        layer.Present();
        EXPECT_EQ(layer.PixelAt(Size / 2, Size / 2), clears[i].triangleShows ? Green : Black) << "clear " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ClipDepth, PipelineTest, ::testing::Values(0, 33),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("ClipControl") : std::string("Gl33Fallback");
                         });

TEST(HeadlessPresent, FillsTheWindowsPictureInPlaceAndCountsPresents)
{
    LayerFixture layer{Size, Size / 2};
    ASSERT_TRUE(layer.device);
    EXPECT_TRUE(PicturesOf(layer.window).presentedPixels.empty());
    layer.Clear();
    layer.Present();
    ASSERT_EQ(PicturesOf(layer.window).presentedPixels.size(), std::size_t{Size} * (Size / 2) * 4);
    const std::uint8_t* buffer = PicturesOf(layer.window).presentedPixels.data();
    layer.Present();
    EXPECT_EQ(PicturesOf(layer.window).presentedPixels.data(), buffer) << "sized once, not per frame";
    EXPECT_EQ(PicturesOf(layer.window).presentCount, 2u);
}

TEST(HeadlessPresent, ReadsBackOnlyThePicturesAskedForIntoTheHostsMemoryAndHandsThemOverAtOnce)
{
    LayerFixture layer{Size, Size / 2};
    ASSERT_TRUE(layer.device);
    constexpr std::size_t Bytes = std::size_t{Size} * (Size / 2) * 4;
    struct Received {
        std::vector<std::uint64_t> presents;
        std::vector<std::vector<std::uint8_t>> pictures;   // as handed over: bottom row first
        std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(Bytes);
        bool giveMemory = false;
        bool readIntoIt = true;
    } received;
    PictureRequests requests;
    requests.host = &received;
    requests.receive = [](void* host, const PresentedPicture& picture) {
        auto& into = *static_cast<Received*>(host);
        into.presents.push_back(picture.present);
        into.pictures.emplace_back(picture.rgba, picture.rgba + Bytes);
        into.readIntoIt = into.readIntoIt && (picture.rgba == into.memory.data()) == into.giveMemory;
    };
    PicturesOf(layer.window).requests = &requests;

    // Presents 1-6: pictures asked for at 2, 3, 4 and 6, each handed over
    // by its own Present; from 4 on into the host's memory. At 5 the host
    // has none to give: nothing is read or handed over.
    const struct {
        bool next;
        Rgba colour;
        bool giveMemory;
        std::uint8_t* (*destination)(void* host);
    } steps[] = {
        {false, Green, false, nullptr},
        {true, Black, false, nullptr},
        {true, Green, false, nullptr},
        {true, Green, true, [](void* host) { return static_cast<Received*>(host)->memory.data(); }},
        {true, Black, true, [](void*) -> std::uint8_t* { return nullptr; }},
        {true, Green, true, [](void* host) { return static_cast<Received*>(host)->memory.data(); }},
    };
    const std::vector<std::vector<std::uint64_t>> handedOverBy = {{}, {2}, {2, 3}, {2, 3, 4}, {2, 3, 4}, {2, 3, 4, 6}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        layer.Clear();
        if (steps[i].colour == Green) {
            // The upper left quarter only: the rows' order shows.
            layer.DrawTriangle({{{-0.9f, 0.1f, 0.5f, 1}, {-0.5f, 0.9f, 0.5f, 1}, {-0.1f, 0.1f, 0.5f, 1}}}, Green);
        }
        requests.next = steps[i].next;
        requests.destination = steps[i].destination;
        received.giveMemory = steps[i].giveMemory;
        layer.Present();
        EXPECT_EQ(received.presents, handedOverBy[i]) << "after Present " << i + 1;
        EXPECT_FALSE(requests.next) << "a request is taken by its Present";
    }
    EXPECT_TRUE(received.readIntoIt) << "read into the host's memory when it gave some";
    EXPECT_TRUE(PicturesOf(layer.window).presentedPixels.empty()) << "no picture copied for every Present";
    EXPECT_EQ(PicturesOf(layer.window).presentCount, 6u);

    // Each handed-over picture is the one presented, bottom row first: the
    // same as an every-frame copy with its rows turned over.
    PicturesOf(layer.window).requests = nullptr;
    layer.Clear();
    layer.DrawTriangle({{{-0.9f, 0.1f, 0.5f, 1}, {-0.5f, 0.9f, 0.5f, 1}, {-0.1f, 0.1f, 0.5f, 1}}}, Green);
    layer.Present();
    const std::size_t rowBytes = std::size_t{Size} * 4;
    std::vector<std::uint8_t> bottomFirst;
    for (int y = Size / 2 - 1; y >= 0; --y) {
        const auto row = PicturesOf(layer.window).presentedPixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y);
        bottomFirst.insert(bottomFirst.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }
    ASSERT_EQ(received.pictures.size(), 4u);
    EXPECT_NE(received.pictures[0], bottomFirst) << "present 2 was black";
    for (std::size_t i : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        EXPECT_EQ(received.pictures[i], bottomFirst) << "picture " << i;
    }
}

// Pictures asked for `later` are read on another thread while the next
// frames are drawn (the back buffer taking another renderbuffer at each
// Present), and handed over at later Presents: in order, on the drawing
// thread, each the frame presented. A Present asked for without it hands over
// everything; those still in reading when the device goes are dropped.
TEST(HeadlessPresent, PicturesAskedForLaterComeInOrderOnTheDrawingThreadAsDrawn)
{
    constexpr int Later = 2;
    constexpr std::size_t RowBytes = std::size_t{Size} * 4;
    constexpr std::size_t Bytes = RowBytes * (Size / 2);
    struct Host {
        std::array<std::vector<std::uint8_t>, Later + 1> memory;   // a picture held may not be given again
        std::array<bool, Later + 1> held{};
        std::size_t next = 0;
        std::vector<std::uint64_t> presents;
        std::vector<Rgba> inside;   // the triangle's colour as handed over
        std::vector<Rgba> outside;
        bool givenTwice = false;
        bool onDrawingThread = true;
        std::thread::id drawing = std::this_thread::get_id();
    } host;
    for (auto& memory : host.memory) {
        memory.assign(Bytes, 0);
    }
    PictureRequests requests;
    requests.host = &host;
    requests.destination = [](void* to) {
        auto& h = *static_cast<Host*>(to);
        const std::size_t given = h.next++ % h.memory.size();
        h.givenTwice = h.givenTwice || h.held[given];
        h.held[given] = true;
        return h.memory[given].data();
    };
    requests.receive = [](void* to, const PresentedPicture& picture) {
        auto& h = *static_cast<Host*>(to);
        h.onDrawingThread = h.onDrawingThread && std::this_thread::get_id() == h.drawing;
        h.presents.push_back(picture.present);
        for (std::size_t i = 0; i < h.memory.size(); ++i) {
            if (h.memory[i].data() == picture.rgba) {
                h.held[i] = false;
            }
        }
        // Bottom row first: the triangle is in the upper left quarter.
        const auto at = [&](int x, int yFromTop) {
            const std::uint8_t* p = picture.rgba + RowBytes * static_cast<std::size_t>(picture.height - 1 - yFromTop) +
                                    static_cast<std::size_t>(x) * 4;
            return Rgba{p[0], p[1], p[2], p[3]};
        };
        h.inside.push_back(at(Size / 4, Size / 8 + 1));
        h.outside.push_back(at(3 * Size / 4, 3 * Size / 8));
    };
    const auto colour = [](std::uint64_t present) { return Rgba{static_cast<std::uint8_t>(present * 20), 255, 0, 255}; };
    constexpr std::uint64_t Presents = 9;
    std::vector<std::uint64_t> all;
    std::size_t handedOverBefore = 0;
    {
        LayerFixture layer{Size, Size / 2};
        ASSERT_TRUE(layer.device);
        PicturesOf(layer.window).requests = &requests;
        layer.Clear();
        for (std::uint64_t present = 1; present <= Presents; ++present) {
            // Bound once: the draws follow the back buffer to its renderbuffer.
            const float black[4] = {0, 0, 0, 1};
            layer.context->ClearRenderTargetView(layer.renderTarget.Get(), black);
            layer.context->ClearDepthStencilView(layer.depthStencil.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
            layer.DrawTriangle({{{-0.9f, 0.1f, 0.5f, 1}, {-0.5f, 0.9f, 0.5f, 1}, {-0.1f, 0.1f, 0.5f, 1}}}, colour(present));
            requests.next = true;
            requests.later = present == Presents ? 0 : Later;
            layer.Present();
            all.push_back(present);
            EXPECT_LE(all.size() - host.presents.size(), static_cast<std::size_t>(requests.later))
                << "in reading after Present " << present;
            EXPECT_TRUE(std::equal(host.presents.begin(), host.presents.end(), all.begin())) << "Present " << present;
        }
        EXPECT_EQ(host.presents, all) << "the last Present, asked for at once, hands over every picture";
        EXPECT_FALSE(host.givenTwice) << "memory given again while its picture was in reading";
        EXPECT_TRUE(host.onDrawingThread);
        for (std::size_t i = 0; i < host.inside.size(); ++i) {
            EXPECT_EQ(host.inside[i], colour(host.presents[i])) << "picture of Present " << host.presents[i];
            EXPECT_EQ(host.outside[i], Black) << "picture of Present " << host.presents[i];
        }

        // Two more, still in reading when the device goes.
        for (int i = 0; i < Later; ++i) {
            layer.Clear();
            requests.next = true;
            requests.later = Later;
            layer.Present();
        }
        handedOverBefore = host.presents.size();
    }
    EXPECT_EQ(host.presents.size(), handedOverBefore) << "nothing handed over as the device goes";
}

}  // namespace
