// Reference counting, holders, bindings and the input layout's check against
// the vertex shader.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/gfx/gfx_faults.h"
#include "tests/gfx/layer_fixture.h"

namespace {

using gfx::ObjectKind;
using gfx::test::LiveObjectCount;

// Buffers are counted against a baseline because the fixture owns a constant buffer of its own.
// The inner block ends the fixture's life, so that the loop after it can expect zero of each kind.
TEST(Objects, AHolderReleasesWhenResetOrRefilledAndBindingsKeepObjectsAlive)
{
    {
        LayerFixture layer{8, 8};
        ASSERT_TRUE(layer.device);
        const int buffers = LiveObjectCount(ObjectKind::Buffer);
        const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};

        Holder<ID3D11Buffer> buffer;
        ASSERT_EQ(layer.device->CreateBuffer(&desc, nullptr, buffer.Put()), S_OK);
        // The holder is already full here, so the first buffer must be released before its pointer
        // is overwritten: two creates, but only one more live buffer.
        ASSERT_EQ(layer.device->CreateBuffer(&desc, nullptr, buffer.Put()), S_OK);
        EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers + 1) << "refilling released the first";

        // Slot 1, since the fixture's own buffer sits in slot 0. After the Reset below, this
        // binding is what keeps the buffer alive.
        layer.context->VSSetConstantBuffers(1, 1, buffer.GetAddressOf());
        buffer.Reset();
        EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers + 1) << "the context's binding holds it";
        // This unbinds the fixture's buffer too, but the fixture's holder keeps that one alive, so
        // the count returns to the baseline and not below it.
        layer.context->ClearState();
        EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers) << "ClearState dropped it";

        // The device outlives its holder while its objects live.
        layer.device.Reset();
        EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 1);
    }
    // The counts span the whole process and ResetHooks leaves them alone, so an object leaked by
    // an earlier test in the same run would show here too.
    for (int kind = 0; kind < static_cast<int>(ObjectKind::Count); ++kind) {
        EXPECT_EQ(LiveObjectCount(static_cast<ObjectKind>(kind)), 0) << "object kind " << kind;
    }
}

TEST(Objects, CreateCallsFailWithTheInjectedCodeAndMakeNothing)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.device);
    const int buffers = LiveObjectCount(ObjectKind::Buffer);
    const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    // Armed only once the fixture is built, because its constructor resets the hooks and makes
    // create calls itself. Counting starts here: the first buffer is call 1 and succeeds, the
    // second is call 2 and fails.
    gfx::test::FailCreateCall(2, E_OUTOFMEMORY);
    ID3D11Buffer* first = nullptr;
    ID3D11Buffer* second = reinterpret_cast<ID3D11Buffer*>(&layer);  // overwritten with null on failure
    EXPECT_EQ(layer.device->CreateBuffer(&desc, nullptr, &first), S_OK);
    EXPECT_EQ(layer.device->CreateBuffer(&desc, nullptr, &second), E_OUTOFMEMORY);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Buffer), buffers + 1);
    // No holder owns this pointer, so its reference is given up by hand.
    first->Release();
}

TEST(Objects, TheSwapChainHandsOutOnlyBufferZeroAndOnlyAsATexture)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.swapChain);
    const int textures = LiveObjectCount(ObjectKind::Texture2D);
    IID other = IID_ID3D11Texture2D;
    // A comparison that stops short of the full 16-byte identifier would take this one for the
    // texture's.
    other.Data4[7] ^= 1;   // differs in the last byte only
    const struct {
        UINT index;
        const IID* interfaceId;
        HRESULT expected;
    } cases[] = {
        {0, &other, E_NOINTERFACE},
        {1, &IID_ID3D11Texture2D, E_INVALIDARG},
        {0, &IID_ID3D11Texture2D, S_OK},
    };
    for (const auto& c : cases) {
        void* buffer = &layer;   // overwritten with null on failure
        EXPECT_EQ(layer.swapChain->GetBuffer(c.index, *c.interfaceId, &buffer), c.expected) << "buffer " << c.index;
        EXPECT_EQ(buffer != nullptr, c.expected == S_OK) << "buffer " << c.index;
        if (buffer != nullptr) {
            EXPECT_EQ(LiveObjectCount(ObjectKind::Texture2D), textures) << "the back buffer itself, not a copy";
            // GetBuffer hands out a reference of its own, which the caller has to give back.
            static_cast<ID3D11Texture2D*>(buffer)->Release();
        }
    }
}

// An element feeds the shader input named by its semantic name and index joined: COLOR with index
// 1 feeds COLOR1. The order of the elements does not matter, as the first two cases show.
TEST(Objects, AnInputLayoutMustFeedExactlyTheVertexShadersInputs)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.device);
    const char shader[] = R"(#version 330
layout(location = 0) in vec4 TEXCOORD0;
layout(location = 3) in vec4 COLOR1;
void main() { gl_Position = TEXCOORD0 + COLOR1; }
)";
    const D3D11_INPUT_ELEMENT_DESC texcoord{"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                            D3D11_INPUT_PER_INSTANCE_DATA, 1};
    const D3D11_INPUT_ELEMENT_DESC colour{"COLOR", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0,
                                          D3D11_INPUT_PER_VERTEX_DATA, 0};
    const D3D11_INPUT_ELEMENT_DESC texcoord1{"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16,
                                             D3D11_INPUT_PER_INSTANCE_DATA, 1};
    // Has the same semantic as texcoord, so the unknown format is the only reason for a refusal.
    const D3D11_INPUT_ELEMENT_DESC noFormat{"TEXCOORD", 0, DXGI_FORMAT_UNKNOWN, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    const struct {
        std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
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
        // A fresh holder for each case keeps an earlier success from passing for this one.
        Holder<ID3D11InputLayout> layout;
        EXPECT_EQ(layer.device->CreateInputLayout(c.elements.data(), static_cast<UINT>(c.elements.size()), shader,
                                                  std::strlen(shader), layout.Put()),
                  c.expected)
            << c.elements.size() << " elements, first " << c.elements[0].SemanticName;
        EXPECT_EQ(static_cast<bool>(layout), c.expected == S_OK);
    }
}

TEST(Objects, ShadersOfTheOtherGlslFlavourOrThatDoNotCompileAreRefused)
{
    LayerFixture layer{8, 8};
    ASSERT_TRUE(layer.device);
    // Sound GLSL ES in itself, so the refusal rests on its version line and not on a mistake in
    // the body.
    const char es[] = "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char broken[] = "#version 330\nvoid main() { gl_Position = nonsense; }\n";
    Holder<ID3D11VertexShader> shader;
    EXPECT_EQ(layer.device->CreateVertexShader(es, std::strlen(es), nullptr, shader.Put()), E_INVALIDARG);
    // Capturing starts just before the broken shader, so the message found below comes from its
    // failure.
    testing::internal::CaptureStderr();
    EXPECT_EQ(layer.device->CreateVertexShader(broken, std::strlen(broken), nullptr, shader.Put()), E_INVALIDARG);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("does not compile"), std::string::npos);
    EXPECT_EQ(layer.device->CreateVertexShader(nullptr, 0, nullptr, shader.Put()), E_INVALIDARG);
    EXPECT_FALSE(shader);
}

}  // namespace
