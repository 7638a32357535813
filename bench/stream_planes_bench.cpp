// The video stream's 4:2:0 planes made three ways, per frame of the saver's
// frame in plain OpenGL (bench/plain_gl_frame.h) at 1280x800 on the driver,
// each frame's planes complete in the program's memory at the end:
//   readback: the picture read back (4 bytes a pixel) and converted on the
//     processor as the stream does it (ConvertToY4mPlanes);
//   device, R8: drawn into the planes on the graphics device after the
//     frame, luma per pixel into one single-channel target, chroma (the
//     average of each 2x2 block) into another holding Cb above Cr, and the
//     two read back (1.5 bytes a pixel);
//   device, one pass: a draw per 2x2 block that reads its four pixels once
//     and writes both rows' luma (two-channel targets) and the block's
//     chroma, read back into place (the cheapest device pass found);
// and the frame alone, finished (what every way must wait for); and the
// read-backs alone after the finished frame: the picture's 4 bytes a pixel,
// and the planes' 1.5 (of targets drawn before). The ways take turns, a few
// frames each; the counters give the medians of wall time and processor
// time (every thread) per frame in milliseconds, and the largest difference
// of the device's planes from the processor's.

#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/plain_gl_frame.h"
#include "platform/headless/picture_writer.h"
#include "platform/headless/y4m_stream.h"
#include "world/camera.h"
#include "world/path.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int ChromaWidth = (Width + 1) / 2;
constexpr int ChromaHeight = (Height + 1) / 2;
constexpr std::size_t LumaBytes = std::size_t{Width} * Height;
constexpr std::size_t ChromaBytes = std::size_t{ChromaWidth} * ChromaHeight;

// A triangle over the whole target.
constexpr const char* CoverVertexShader = R"(#version 330 core
void main() { gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, 1.0); }
)";

// BT.601 to limited range, for colours 0..1; the results are stored as
// 8-bit, so they are given over 255.
constexpr const char* ConversionGlsl = R"(
float Luma(vec3 c) { return (16.0 + dot(c, vec3(65.481, 128.553, 24.966))) / 255.0; }
float Cb(vec3 c) { return (128.0 + dot(c, vec3(-37.797, -74.203, 112.0))) / 255.0; }
float Cr(vec3 c) { return (128.0 + dot(c, vec3(112.0, -93.786, -18.214))) / 255.0; }
// The picture's pixel at x, y counted from the top, as GL keeps it (bottom row first).
vec3 Pixel(sampler2D picture, int x, int y)
{
    ivec2 size = textureSize(picture, 0);
    return texelFetch(picture, ivec2(min(x, size.x - 1), size.y - 1 - min(y, size.y - 1)), 0).rgb;
}
// The average of the block whose top left pixel is x, y (fewer pixels at an odd edge).
vec3 BlockAverage(sampler2D picture, int x, int y)
{
    return 0.25 * (Pixel(picture, x, y) + Pixel(picture, x + 1, y) + Pixel(picture, x, y + 1) +
                   Pixel(picture, x + 1, y + 1));
}
)";

// A fragment's row is the target's row in memory, which is read back first
// to last: it is given the picture's row counted from the top, so that the
// planes come back in the stream's order.
constexpr const char* LumaShader = R"(
uniform sampler2D picture;
out float luma;
void main() { ivec2 at = ivec2(gl_FragCoord.xy); luma = Luma(Pixel(picture, at.x, at.y)); }
)";

constexpr const char* ChromaShader = R"(
uniform sampler2D picture;
out float chroma;
void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);
    int rows = (textureSize(picture, 0).y + 1) / 2;
    vec3 c = BlockAverage(picture, 2 * at.x, 2 * (at.y % rows));
    chroma = at.y < rows ? Cb(c) : Cr(c);
}
)";

constexpr const char* OnePassShader = R"(
uniform sampler2D picture;
layout(location = 0) out vec2 upperLuma;
layout(location = 1) out vec2 lowerLuma;
layout(location = 2) out float cb;
layout(location = 3) out float cr;
void main()
{
    ivec2 at = 2 * ivec2(gl_FragCoord.xy);
    vec3 a = Pixel(picture, at.x, at.y), b = Pixel(picture, at.x + 1, at.y);
    vec3 c = Pixel(picture, at.x, at.y + 1), d = Pixel(picture, at.x + 1, at.y + 1);
    upperLuma = vec2(Luma(a), Luma(b));
    lowerLuma = vec2(Luma(c), Luma(d));
    vec3 average = 0.25 * (a + b + c + d);
    cb = Cb(average);
    cr = Cr(average);
}
)";

GLuint Program(const char* fragmentBody)
{
    const char* fragment[] = {"#version 330 core\n", ConversionGlsl, fragmentBody};
    const GLuint vs = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(vs, 1, &CoverVertexShader, nullptr);
    glCompileShader(vs);
    const GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fs, 3, fragment, nullptr);
    glCompileShader(fs);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE ? program : 0;
}

GLuint Texture(GLenum format, int width, int height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, format, width, height);
    return texture;
}

// A framebuffer with the given textures as its colour attachments 0, 1, ...
GLuint Framebuffer(std::initializer_list<GLuint> textures)
{
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    std::vector<GLenum> buffers;
    for (const GLuint texture : textures) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(buffers.size());
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
        buffers.push_back(attachment);
    }
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    return framebuffer;
}

double ProcessorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

class StreamPlanes {
public:
    enum Way { FrameOnly, Readback, DeviceR8, DeviceOnePass, ReadPicture, ReadPlanes, Ways };

    StreamPlanes()
    {
        const HeadlessGlContext made = MakeHeadlessGlContext(4, 5);
        display = made.display;
        context = made.context;
        if (context == EGL_NO_CONTEXT) {
            return;
        }
        SetUpPlainGlFrame(frame, Width, Height, true);
        // The picture as a texture, so that the device's passes can read it.
        picture = Texture(GL_RGBA8, Width, Height);
        glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture, 0);

        lumaTarget = Framebuffer({Texture(GL_R8, Width, Height)});
        chromaTarget = Framebuffer({Texture(GL_R8, ChromaWidth, 2 * ChromaHeight)});
        onePassTarget = Framebuffer({Texture(GL_RG8, ChromaWidth, ChromaHeight), Texture(GL_RG8, ChromaWidth, ChromaHeight),
                                     Texture(GL_R8, ChromaWidth, ChromaHeight), Texture(GL_R8, ChromaWidth, ChromaHeight)});
        lumaProgram = Program(LumaShader);
        chromaProgram = Program(ChromaShader);
        onePassProgram = Program(OnePassShader);
        glGenVertexArrays(1, &coverArray);

        rgba.resize(LumaBytes * 4);
        // A last row's worth more: the two-channel reads of an odd width
        // write a byte past each row, which the next read covers.
        planes.resize(LumaBytes + 2 * ChromaBytes + Width);
        processorPlanes.resize(planes.size());
        ready = lumaProgram != 0 && chromaProgram != 0 && onePassProgram != 0;
    }

    ~StreamPlanes()
    {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);   // and every object made in it
        }
    }

    bool Ready() const { return ready; }

    void Frame(Way way)
    {
        DrawPlainGlFrame(frame);
        switch (way) {
        case FrameOnly:
            glFinish();
            break;
        case Readback: {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            Picture read;
            read.rgba = rgba.data();
            read.width = Width;
            read.height = Height;
            ConvertToY4mPlanes(read, planes.data());
            break;
        }
        case DeviceR8:
            DrawPlanesR8();
            break;
        case DeviceOnePass:
            DrawPlanesOnePass();
            break;
        case ReadPicture:
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            break;
        case ReadPlanes:
            glFinish();
            ReadPlanesR8();
            break;
        case Ways:
            break;
        }
        AdvancePath();
    }

    // The largest difference of a way's planes from those converted on the
    // processor, for the same frame.
    int WorstDifference(Way way)
    {
        const PathState savedPath = path;
        const Float3 savedEye = cameraEye;
        Frame(Readback);
        processorPlanes = planes;
        path = savedPath;
        cameraEye = savedEye;
        Frame(way);
        int worst = 0;
        for (std::size_t i = 0; i < LumaBytes + 2 * ChromaBytes; ++i) {
            worst = std::max(worst, std::abs(planes[i] - processorPlanes[i]));
        }
        return worst;
    }

private:
    void BeginPass(GLuint target, GLuint program, int width, int height)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, width, height);
        glUseProgram(program);
    }

    void BindForPasses()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(coverArray);
        glBindTexture(GL_TEXTURE_2D, picture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }

    // Back to the state the frame's own draw expects.
    void RestoreFrameState()
    {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glBindVertexArray(frame.vertexArray);
        glUseProgram(frame.program);
        glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
        glViewport(0, 0, Width, Height);
    }

    void DrawPlanesR8()
    {
        BindForPasses();
        BeginPass(lumaTarget, lumaProgram, Width, Height);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        BeginPass(chromaTarget, chromaProgram, ChromaWidth, 2 * ChromaHeight);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ReadPlanesR8();
        RestoreFrameState();
    }

    void ReadPlanesR8()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, lumaTarget);
        glReadPixels(0, 0, Width, Height, GL_RED, GL_UNSIGNED_BYTE, planes.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, chromaTarget);
        glReadPixels(0, 0, ChromaWidth, 2 * ChromaHeight, GL_RED, GL_UNSIGNED_BYTE, planes.data() + LumaBytes);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.framebuffer);
    }

    void DrawPlanesOnePass()
    {
        BindForPasses();
        BeginPass(onePassTarget, onePassProgram, ChromaWidth, ChromaHeight);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, onePassTarget);
        // Each block row's two luma rows, into every other row of the plane.
        glPixelStorei(GL_PACK_ROW_LENGTH, Width);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, ChromaWidth, ChromaHeight, GL_RG, GL_UNSIGNED_BYTE, planes.data());
        glReadBuffer(GL_COLOR_ATTACHMENT1);
        glReadPixels(0, 0, ChromaWidth, Height / 2, GL_RG, GL_UNSIGNED_BYTE, planes.data() + Width);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT2);
        glReadPixels(0, 0, ChromaWidth, ChromaHeight, GL_RED, GL_UNSIGNED_BYTE, planes.data() + LumaBytes);
        glReadBuffer(GL_COLOR_ATTACHMENT3);
        glReadPixels(0, 0, ChromaWidth, ChromaHeight, GL_RED, GL_UNSIGNED_BYTE, planes.data() + LumaBytes + ChromaBytes);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        RestoreFrameState();
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    PlainGlFrame frame;
    GLuint picture = 0;
    GLuint lumaTarget = 0;
    GLuint chromaTarget = 0;
    GLuint onePassTarget = 0;
    GLuint lumaProgram = 0;
    GLuint chromaProgram = 0;
    GLuint onePassProgram = 0;
    GLuint coverArray = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> planes;
    std::vector<std::uint8_t> processorPlanes;
    bool ready = false;
};

void BM_StreamPlanes(benchmark::State& state)
{
    path = PathState{};
    cameraEye = {0.0f, CameraHeight, 0.0f};
    for (int i = 0; i < 2000; ++i) {
        AdvancePath();
    }
    StreamPlanes planes;
    if (!planes.Ready()) {
        state.SkipWithError("no GL 4.5 context, or a pass did not compile");
        return;
    }
    const char* const names[] = {"frame_only", "readback", "device_r8", "device_one_pass", "read_picture_only",
                                 "read_planes_only"};
    for (int way = 0; way < StreamPlanes::Ways; ++way) {
        planes.Frame(static_cast<StreamPlanes::Way>(way));   // the first draw compiles
    }
    state.counters["device_r8_worst_difference"] = planes.WorstDifference(StreamPlanes::DeviceR8);
    state.counters["device_one_pass_worst_difference"] = planes.WorstDifference(StreamPlanes::DeviceOnePass);

    // A few frames each, in turns that start with a different way each time.
    constexpr int FramesEach = 10;
    std::vector<double> wall[StreamPlanes::Ways];
    std::vector<double> processor[StreamPlanes::Ways];
    int first = 0;
    for (auto _ : state) {
        for (int k = 0; k < StreamPlanes::Ways; ++k) {
            const int way = (first + k) % StreamPlanes::Ways;
            const auto start = Clock::now();
            const double startProcessor = ProcessorMilliseconds();
            for (int i = 0; i < FramesEach; ++i) {
                planes.Frame(static_cast<StreamPlanes::Way>(way));
            }
            wall[way].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / FramesEach);
            processor[way].push_back((ProcessorMilliseconds() - startProcessor) / FramesEach);
        }
        first = (first + 1) % StreamPlanes::Ways;
    }
    for (int way = 0; way < StreamPlanes::Ways; ++way) {
        state.counters[std::string(names[way]) + "_ms"] = Median(wall[way]);
        state.counters[std::string(names[way]) + "_cpu_ms"] = Median(processor[way]);
    }
}
BENCHMARK(BM_StreamPlanes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace
