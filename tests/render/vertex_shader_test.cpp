// The domino vertex shader, run on the driver: its clip positions and
// TEXCOORD outputs read back by transform feedback.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "render/layouts.h"
#include "tests/render/gl_test_support.h"
#include "world/camera.h"

namespace {

constexpr Matrix4x4 Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct CapturedVertex {
    float position[4];
    float corner[4];
};

class VertexShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.Ready());
        const GLuint vertexShader = CompileStage(GL_VERTEX_SHADER, ShaderResource("VS"));
        ASSERT_NE(vertexShader, 0u);
        static const char* const outputs[] = {"gl_Position", "varying_TEXCOORD0"};
        program = LinkProgram(vertexShader, 0, outputs, 2);
        glDeleteShader(vertexShader);
        ASSERT_NE(program, 0u);
        ASSERT_EQ(glGetUniformBlockIndex(program, "C"), 0u) << "the shader's one uniform block";
        glUniformBlockBinding(program, 0, 0);
        instanceInput = glGetAttribLocation(program, "TEXCOORD0");
        ASSERT_GE(instanceInput, 0);

        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(1, &constantBuffer);
        glGenBuffers(1, &instanceBuffer);
        glGenBuffers(1, &captureBuffer);
        glGenTransformFeedbacks(1, &feedback);

        // Nothing is rasterised, but a draw still needs a complete framebuffer.
        glGenRenderbuffers(1, &target);
        glBindRenderbuffer(GL_RENDERBUFFER, target);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
    }

    void TearDown() override
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &target);
        glDeleteTransformFeedbacks(1, &feedback);
        glDeleteBuffers(1, &captureBuffer);
        glDeleteBuffers(1, &instanceBuffer);
        glDeleteBuffers(1, &constantBuffer);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
    }

    // Runs the shader for 18 vertices of each of the given instances, as the
    // frame's draw does, and returns what it wrote, instance by instance.
    std::vector<CapturedVertex> Run(const ConstantBuffer& constants, const std::vector<PathPoint>& instances)
    {
        const GLsizei vertexCount = static_cast<GLsizei>(DominoStripVertices * instances.size());
        std::vector<CapturedVertex> captured(static_cast<std::size_t>(vertexCount));

        glUseProgram(program);
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_UNIFORM_BUFFER, constantBuffer);
        glBufferData(GL_UNIFORM_BUFFER, sizeof constants, &constants, GL_STATIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, constantBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(PathPoint)),
                     instances.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(static_cast<GLuint>(instanceInput), 4, GL_FLOAT, GL_FALSE, sizeof(PathPoint), nullptr);
        glVertexAttribDivisor(static_cast<GLuint>(instanceInput), 1);
        glEnableVertexAttribArray(static_cast<GLuint>(instanceInput));

        glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, captureBuffer);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLsizeiptr>(captured.size() * sizeof(CapturedVertex)),
                     nullptr, GL_STATIC_READ);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, captureBuffer);
        glEnable(GL_RASTERIZER_DISCARD);
        glBeginTransformFeedback(GL_POINTS);
        glDrawArraysInstanced(GL_POINTS, 0, DominoStripVertices, static_cast<GLsizei>(instances.size()));
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0,
                           static_cast<GLsizeiptr>(captured.size() * sizeof(CapturedVertex)), captured.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return captured;
    }

    static ConstantBuffer Constants(float frame, Matrix4x4 view = Identity, Matrix4x4 projection = Identity)
    {
        ConstantBuffer constants{};
        constants.View = view;
        constants.Projection = projection;
        constants.frame = frame;
        constants.cycle = FallCycle;
        return constants;
    }

    HeadlessGl gl{16, 16};
    GLuint program = 0;
    GLint instanceInput = -1;
    GLuint vertexArray = 0;
    GLuint constantBuffer = 0;
    GLuint instanceBuffer = 0;
    GLuint captureBuffer = 0;
    GLuint feedback = 0;
    GLuint target = 0;
    GLuint framebuffer = 0;
};

// Corner code of each strip vertex: bit 0 right, bit 1 top, bit 2 leading face.
constexpr unsigned ExpectedCorners[DominoStripVertices] = {3, 1, 2, 0, 0, 4, 2, 6, 3, 7, 1, 5, 0, 4, 4, 5, 6, 7};

TEST_F(VertexShaderTest, EveryVertexHandsOnItsCornerOfTheUnitCube)
{
    // Two instances: the numbering starts again at 0 for the second one.
    const auto captured = Run(Constants(2001.0f), {{0, 0, 0, 0}, {5, 0, 5, 1}});
    for (unsigned instance = 0; instance < 2; ++instance) {
        for (unsigned v = 0; v < DominoStripVertices; ++v) {
            const CapturedVertex& vertex = captured[instance * DominoStripVertices + v];
            const unsigned code = ExpectedCorners[v];
            SCOPED_TRACE(testing::Message() << "instance " << instance << ", vertex " << v);
            EXPECT_EQ(vertex.corner[0], static_cast<float>(code & 1));
            EXPECT_EQ(vertex.corner[1], static_cast<float>((code >> 1) & 1));
            EXPECT_EQ(vertex.corner[2], static_cast<float>(code >> 2));
            EXPECT_EQ(vertex.corner[3], 1.0f);
        }
    }
}

TEST_F(VertexShaderTest, TiltFollowsTheFallScheduleAndWrapsWithTheCycle)
{
    struct Case {
        float frame;
        unsigned instance;
        double degrees;
    };
    const Case cases[] = {
        // The first frame after the pre-roll, and the next one.
        {2000, 0, 70.0},   {2000, 248, 60.0}, {2000, 249, 30.0}, {2000, 250, 0.0}, {2000, 499, 0.0},
        {2001, 0, 0.0},    {2001, 248, 67.5}, {2001, 249, 37.5}, {2001, 250, 7.5},
        // At renewal (frame = 4i mod cycle) the comparison is strict: 70 degrees, then standing.
        {40, 10, 70.0},    {41, 10, 0.0},     {2040, 10, 70.0},  {2041, 10, 0.0},
        // Frames a whole number of cycles apart, and negative frames, give the same tilt.
        {6040, 10, 70.0},  {-1960, 10, 70.0}, {-1959, 10, 0.0},  {-1000, 0, 0.0},  {-999, 0, 7.5},
    };
    // Every instance at the origin facing +z, identity matrices: the clip
    // position is the world position, and the up axis (corner 2 - corner 0,
    // vertices 2 and 3) is (0, cos tilt, sin tilt) * 4.
    const std::vector<PathPoint> instances(DominoCount, PathPoint{0, 0, 0, 0});
    for (const Case& c : cases) {
        const auto captured = Run(Constants(c.frame), instances);
        const CapturedVertex& top = captured[c.instance * DominoStripVertices + 2];
        const CapturedVertex& bottom = captured[c.instance * DominoStripVertices + 3];
        const double up = top.position[1] - bottom.position[1];
        const double forward = top.position[2] - bottom.position[2];
        const double degrees = std::atan2(forward, up) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(degrees, c.degrees, 1e-3) << "frame " << c.frame << ", instance " << c.instance;
        EXPECT_NEAR(std::hypot(up, forward), 4.0, 1e-4) << "the box keeps its height";
    }
}

TEST_F(VertexShaderTest, IdentityMatricesGiveTheWorldPositions)
{
    struct Case {
        float frame;
        unsigned vertex;
        float expected[4];
    };
    const Case cases[] = {
        {2000, 0, {1.0f, 1.15389f, 1.70838f, 1.0f}},  // lying at 70 degrees
        {2001, 9, {1.0f, 2.0f, 0.5f, 1.0f}},          // standing: corner 7, right top leading
    };
    for (const Case& c : cases) {
        const auto captured = Run(Constants(c.frame), {{0, 0, 0, 0}});
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(captured[c.vertex].position[k], c.expected[k], 1e-4)
                << "frame " << c.frame << ", vertex " << c.vertex << ", component " << k;
        }
    }
}

TEST_F(VertexShaderTest, EachInstanceStandsOnItsOwnRecordTurnedToItsHeading)
{
    // Slot 499 (the last 16 bytes of the upload) holds a point turned by 90
    // degrees and lifted by 3; every other slot holds something else.
    std::vector<PathPoint> instances(DominoCount, PathPoint{-50, 0, -50, 0});
    instances[499] = {10, 3, -5, static_cast<float>(std::numbers::pi / 2)};
    const auto captured = Run(Constants(2001.0f), instances);
    // Vertex 3 is corner 0, local (-1, -2, -0.5); at 90 degrees right = -z, forward = +x.
    const CapturedVertex& vertex = captured[499 * DominoStripVertices + 3];
    EXPECT_NEAR(vertex.position[0], 9.5f, 1e-5);
    EXPECT_NEAR(vertex.position[1], 1.0f, 1e-5);
    EXPECT_NEAR(vertex.position[2], -4.0f, 1e-5);
}

TEST_F(VertexShaderTest, ClipPositionIsTheRowVectorTimesViewTimesProjection)
{
    // The first frame's real matrices; the host stores them row by row.
    const Float3 eye{317.2641f, 20.0f, 154.9076f};
    const PathPoint target{407.1248f, 0.0f, 198.7831f, 9.634217f};
    const Matrix4x4 view = ChaseCameraView(eye, target);
    const PathPoint domino = target;
    const auto captured = Run(Constants(2001.0f, view, ProjectionMatrix), {domino});

    // Vertex 9 is corner 7 of a standing box: centre + (1, 2, 0.5) in the box's axes.
    const float sa = std::sin(domino.angle);
    const float ca = std::cos(domino.angle);
    const double p[4] = {domino.x + ca * 1.0 + sa * 0.5, 2.0, domino.z - sa * 1.0 + ca * 0.5, 1.0};
    double viewed[4] = {};
    double expected[4] = {};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            viewed[c] += p[r] * view.m[r][c];
        }
    }
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            expected[c] += viewed[r] * ProjectionMatrix.m[r][c];
        }
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(captured[9].position[k], expected[k], 1e-3 * (1.0 + std::fabs(expected[k])))
            << "component " << k;
    }
    // The target is straight ahead of the camera: near the middle of the picture.
    EXPECT_LT(std::fabs(captured[9].position[0] / captured[9].position[3]), 0.2);
}

}  // namespace
