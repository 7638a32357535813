// Reference counting, holders, bindings and the input layout's check against
// the vertex shader.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/test_hooks.h"
#include "tests/gfx/layer_fixture.h"

namespace {

using gfx::ObjectKind;
using gfx::test::LiveObjectCount;

TEST(Objects, AHolderReleasesWhenResetOrRefilledAndBindingsKeepObjectsAlive)
{
    {
        LayerFixture layer{8, 8};
        ASSERT_TRUE(layer.device);
        // The fixture has a constant buffer of its own, so later counts are compared with this
        // number and not with zero.
        const int buffers = LiveObjectCount(ObjectKind::Buffer);
        const gfx::BufferDesc desc{16, gfx::Usage::Default, gfx::BindConstantBuffer, 0, 0, 0};

        gfx::Holder<gfx::Buffer> buffer;
        ASSERT_EQ(layer.device->CreateBuffer(&desc, nullptr, buffer.Put()), S_OK);
        // Put on a holder that is already full must release the old buffer before the new one is
        // stored. Otherwise the count below would be two higher than at the start.
        ASSERT_EQ(layer.device->CreateBuffer(&desc, nullptr, buffer.Put()), S_OK);
        EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers + 1) << "refilling released the first";

        // Slot 1 leaves the fixture's own constants in slot 0. ClearState unbinds those too, but
        // the fixture's holder still keeps them alive, so the count falls back to exactly
        // `buffers`.
        layer.context->VSSetConstantBuffers(1, 1, buffer.GetAddressOf());
        buffer.Reset();
        EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers + 1) << "the context's binding holds it";
        layer.context->ClearState();
        EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers) << "ClearState dropped it";

        // The device outlives its holder while its objects live.
        layer.device.Reset();
        EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 1);
    }
    // The fixture and the buffer's holder went out of scope above, so an object still counted here
    // has a reference that nobody released.
    for (int kind = 0; kind < static_cast<int>(ObjectKind::Count); ++kind) {
        EXPECT_EQ(LiveObjectCount(static_cast<ObjectKind>(kind)), 0) << "object kind " << kind;
    }
}

TEST(Objects, CreateCallsFailWithTheInjectedCodeAndMakeNothing)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.device);
    const int buffers = LiveObjectCount(ObjectKind::Buffer);
    const gfx::BufferDesc desc{16, gfx::Usage::Default, gfx::BindVertexBuffer, 0, 0, 0};
    // Set after the fixture is built, whose own create calls would otherwise use up the count.
    // From here the first create call succeeds and the second gets the error.
    gfx::test::FailCreateCall(2, E_OUTOFMEMORY);
    gfx::Buffer* first = nullptr;
    // The pointer starts as something other than null so that the null check below proves that the
    // failed call wrote to it. It is not dereferenced.
    gfx::Buffer* second = reinterpret_cast<gfx::Buffer*>(&layer);  // overwritten with null on failure
    EXPECT_EQ(layer.device->CreateBuffer(&desc, nullptr, &first), S_OK);
    EXPECT_EQ(layer.device->CreateBuffer(&desc, nullptr, &second), E_OUTOFMEMORY);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers + 1);
    // Raw pointers are used here instead of holders, so the one buffer that was made has to be
    // released by hand.
    first->Release();
}

// An element feeds the shader input whose name is its semantic name followed by its index: "COLOR"
// with 1 feeds COLOR1. The order of the elements does not matter, as the first two cases show.
TEST(Objects, AnInputLayoutMustFeedExactlyTheVertexShadersInputs)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.device);
    const char shader[] = R"(#version 330
layout(location = 0) in vec4 TEXCOORD0;
layout(location = 3) in vec4 COLOR1;
void main() { gl_Position = TEXCOORD0 + COLOR1; }
)";
    using gfx::Format;
    using gfx::InputClassification;
    const gfx::InputElementDesc texcoord{"TEXCOORD", 0, Format::R32G32B32A32_Float, 0, 0,
                                         InputClassification::PerInstanceData, 1};
    const gfx::InputElementDesc colour{"COLOR", 1, Format::R32G32B32A32_Float, 1, 0,
                                       InputClassification::PerVertexData, 0};
    // Offset 16 places it right behind the four floats of `texcoord` in the same slot, so the
    // missing shader input is what the case is about.
    const gfx::InputElementDesc texcoord1{"TEXCOORD", 1, Format::R32G32B32A32_Float, 0, 16,
                                          InputClassification::PerInstanceData, 1};
    // Name and index match an input of the shader, which leaves the format as the reason for the
    // refusal.
    const gfx::InputElementDesc noFormat{"TEXCOORD", 0, Format::Unknown, 0, 0, InputClassification::PerVertexData, 0};
    const struct {
        std::vector<gfx::InputElementDesc> elements;
        HRESULT expected;
    } cases[] = {
        {{texcoord, colour}, S_OK},
        {{colour, texcoord}, S_OK},
        {{texcoord}, E_INVALIDARG},                      // COLOR1 not fed
        {{texcoord, colour, texcoord1}, E_INVALIDARG},   // the shader has no TEXCOORD1
        {{texcoord, texcoord, colour}, E_INVALIDARG},    // fed twice
        {{noFormat, colour}, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // A new holder for each case, so that a layout made by an earlier case cannot pass for the
        // result of this one.
        gfx::Holder<gfx::InputLayout> layout;
        EXPECT_EQ(layer.device->CreateInputLayout(c.elements.data(), static_cast<UINT>(c.elements.size()), shader,
                                                  std::strlen(shader), layout.Put()),
                  c.expected)
            << c.elements.size() << " elements, first " << c.elements[0].semanticName;
        EXPECT_EQ(static_cast<bool>(layout), c.expected == S_OK);
    }
}

TEST(Objects, ShadersOfTheOtherGlslFlavourOrThatDoNotCompileAreRefused)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.device);
    // This source is valid in its own flavour of GLSL; it is the version line that the device has
    // to refuse.
    const char es[] = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char broken[] = "#version 330\nvoid main() { gl_Position = nonsense; }\n";
    gfx::Holder<gfx::VertexShader> shader;
    EXPECT_EQ(layer.device->CreateVertexShader(es, std::strlen(es), nullptr, shader.Put()), E_INVALIDARG);
    // Capturing starts after the ES shader was tried, so the message found below comes from the
    // broken one.
    testing::internal::CaptureStderr();
    EXPECT_EQ(layer.device->CreateVertexShader(broken, std::strlen(broken), nullptr, shader.Put()), E_INVALIDARG);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not compile"), std::string::npos);
    EXPECT_EQ(layer.device->CreateVertexShader(nullptr, 0, nullptr, shader.Put()), E_INVALIDARG);
    EXPECT_FALSE(shader);
}

}  // namespace
