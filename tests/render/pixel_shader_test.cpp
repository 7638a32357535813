// The domino pixel shader, run on the driver with known inputs: one point
// whose TEXCOORD reaches the shader exactly as written (points are not
// interpolated), drawn into a float target and read back.

#include <gtest/gtest.h>

#include "tests/render/gl_test_support.h"

namespace {

// Hands a fixed TEXCOORD to the pixel shader under test.
constexpr std::string_view FixedInputVertexShader = R"(#version 330
uniform vec4 value;
out vec4 varying_TEXCOORD0;
void main()
{
    gl_Position = vec4(0.0, 0.0, 0.5, 1.0);
    varying_TEXCOORD0 = value;
}
)";

class PixelShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.Ready());
        const GLuint vertexShader = CompileStage(GL_VERTEX_SHADER, FixedInputVertexShader);
        const GLuint pixelShader = CompileStage(GL_FRAGMENT_SHADER, ShaderResource("PS"));
        ASSERT_NE(vertexShader, 0u);
        ASSERT_NE(pixelShader, 0u);
        program = LinkProgram(vertexShader, pixelShader);
        glDeleteShader(vertexShader);
        glDeleteShader(pixelShader);
        ASSERT_NE(program, 0u);
        valueUniform = glGetUniformLocation(program, "value");

        glGenRenderbuffers(1, &target);
        glBindRenderbuffer(GL_RENDERBUFFER, target);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, 1, 1);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glGenVertexArrays(1, &vertexArray);
    }

    void TearDown() override
    {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &target);
        glDeleteProgram(program);
    }

    struct Colour {
        float r, g, b, a;
    };

    Colour Shade(Colour t)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, 1, 1);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        const float clear[4] = {-1, -1, -1, -1};
        glClearBufferfv(GL_COLOR, 0, clear);
        glUseProgram(program);
        glUniform4f(valueUniform, t.r, t.g, t.b, t.a);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_POINTS, 0, 1);
        Colour out{};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, &out);
        return out;
    }

    HeadlessGl gl{16, 16};
    GLuint program = 0;
    GLint valueUniform = -1;
    GLuint target = 0;
    GLuint framebuffer = 0;
    GLuint vertexArray = 0;
};

TEST_F(PixelShaderTest, ColoursByPositionInTheBoxWithGreyEdges)
{
    constexpr PixelShaderTest::Colour Grey{0.5f, 0.5f, 0.5f, 1.0f};
    struct Case {
        Colour input;
        bool edge;  // otherwise the output is the input itself
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.0f, 1.0f}, false},     // middle of the rear face
        {{0.01f, 0.5f, 0.0f, 1.0f}, true},     // near the left edge of the rear face
        {{0.03f, 0.5f, 0.0f, 1.0f}, false},
        {{0.02f, 0.5f, 0.0f, 1.0f}, true},     // the boundary test is inclusive ...
        {{0.98f, 0.5f, 0.0f, 1.0f}, true},
        {{0.0201f, 0.5f, 0.0f, 1.0f}, false},  // ... and no wider
        {{0.9799f, 0.5f, 0.0f, 1.0f}, false},
        {{0.5f, 0.98f, 1.0f, 1.0f}, true},     // top edge of the leading face
        {{0.01f, 0.99f, 0.01f, 1.0f}, true},   // a corner: all three at a boundary
        {{0.01f, 0.99f, 0.5f, 1.0f}, true},    // two at a boundary, off every face
        {{0.25f, 0.75f, 1.0f, 0.25f}, false},  // one at a boundary only: t passes through, w too
    };
    for (const Case& c : cases) {
        const Colour out = Shade(c.input);
        const Colour expected = c.edge ? Grey : c.input;
        EXPECT_EQ(out.r, expected.r) << "t = (" << c.input.r << ", " << c.input.g << ", " << c.input.b << ")";
        EXPECT_EQ(out.g, expected.g) << "t = (" << c.input.r << ", " << c.input.g << ", " << c.input.b << ")";
        EXPECT_EQ(out.b, expected.b) << "t = (" << c.input.r << ", " << c.input.g << ", " << c.input.b << ")";
        EXPECT_EQ(out.a, expected.a) << "t = (" << c.input.r << ", " << c.input.g << ", " << c.input.b << ")";
    }
}

}  // namespace
