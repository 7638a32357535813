// Bare programs for the host figures (host_timing.cpp): each makes a GL
// context the way the saver does and draws, with none of the saver's hosts,
// graphics layer or libraries, so that start-up and pacing are held against
// what the same work costs on its own. A program of its own, linking only
// SDL, libepoxy and the plain frame, so that it loads no more than such a
// program would.
//
//   dominoes_bare_frames bare-headless|plain-headless|bare-window|plain-window WIDTHxHEIGHT
//   dominoes_bare_frames plain-wayland|plain-wayland-loop|plain-layer-loop

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bare_layer_loop.h"
#include "bench/plain_gl_frame.h"
#include "world/path.h"

namespace {

// --- A bare frame: context, one trivial shader pair, one triangle, finished.

GLuint TrivialProgram()
{
    const char* vertex = "#version 330 core\n"
                         "void main() {\n"
                         "  vec2 corner[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
                         "  gl_Position = vec4(corner[gl_VertexID], 0.0, 1.0);\n"
                         "}\n";
    const char* pixel = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0, 0.5, 0.0, 1.0); }\n";
    const GLuint program = glCreateProgram();
    for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, pixel}}) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    return program;
}

void DrawTriangle(int width, int height)
{
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glUseProgram(TrivialProgram());
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// A current core-profile context of the given version on a new SDL window
// (GLX under X11, EGL on Wayland).
SDL_Window* MakeWindowContext(int major, int minor, int depthBits, int width, int height, Uint32 flags = 0)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    if (depthBits > 0) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    }
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, width, height, SDL_WINDOW_OPENGL | flags);
    if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) {
        return nullptr;
    }
    return window;
}

int BareHeadlessFrame(int width, int height)
{
    if (MakeHeadlessGlContext(3, 3).context == EGL_NO_CONTEXT) {
        return 1;
    }
    GLuint target[2] = {};
    glGenRenderbuffers(2, target);
    glBindRenderbuffer(GL_RENDERBUFFER, target[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, target[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target[1]);
    DrawTriangle(width, height);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels[0] == 255 ? 0 : 1;
}

int BareWindowFrame(int width, int height)
{
    SDL_Window* window = MakeWindowContext(3, 3, 0, width, height);
    if (window == nullptr) {
        return 1;
    }
    DrawTriangle(width, height);
    SDL_GL_SwapWindow(window);
    glFinish();
    return 0;
}

// --- The saver's first frame in plain OpenGL, on a context made as the
// saver makes it (4.5 core): set-up, pre-roll, one frame, presented.

void DrawSaversFirstFrame(int width, int height, bool offscreen)
{
    PlainGlFrame frame;
    SetUpPlainGlFrame(frame, width, height, offscreen);
    for (int i = 0; i < 2000; ++i) {
        AdvancePath();
    }
    DrawPlainGlFrame(frame);
}

int PlainHeadlessFrame(int width, int height)
{
    if (MakeHeadlessGlContext(4, 5).context == EGL_NO_CONTEXT) {
        return 1;
    }
    DrawSaversFirstFrame(width, height, true);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Some domino must show: a frame that failed to compile or draw is all black.
    const bool drawn = std::any_of(pixels.begin(), pixels.end(), [](unsigned char c) { return c != 0 && c != 255; });
    return glGetError() == GL_NO_ERROR && drawn ? 0 : 1;
}

int PlainWindowFrame(int width, int height)
{
    SDL_Window* window = MakeWindowContext(4, 5, 24, width, height);
    if (window == nullptr) {
        return 1;
    }
    DrawSaversFirstFrame(width, height, false);
    SDL_GL_SwapWindow(window);
    glFinish();
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}

// A window with a current 4.5 core context on Wayland, full screen on the
// first output as the saver's /s; null if there is none.
SDL_Window* FullScreenWaylandWindow(SDL_Rect& output)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_GetDisplayBounds(0, &output) != 0) {
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    return MakeWindowContext(4, 5, 24, output.w, output.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The saver's first frame there.
int PlainWaylandFrame()
{
    SDL_Rect output{};
    SDL_Window* window = FullScreenWaylandWindow(output);
    if (window == nullptr) {
        return 1;
    }
    DrawSaversFirstFrame(output.w, output.h, false);
    SDL_GL_SwapWindow(window);
    glFinish();
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}

// The same program drawing on: a new frame of the saver's at every swap,
// paced by the output (swap interval 1, which SDL's Wayland driver waits out
// on the surface's frame callback), until it is told to end (SIGTERM).
int PlainWaylandLoop()
{
    SDL_Rect output{};
    SDL_Window* window = FullScreenWaylandWindow(output);
    if (window == nullptr || SDL_GL_SetSwapInterval(1) != 0) {
        return 1;
    }
    SDL_ShowCursor(SDL_DISABLE);
    PlainGlFrame frame;
    SetUpPlainGlFrame(frame, output.w, output.h, false);
    for (int i = 0; i < 2000; ++i) {
        AdvancePath();
    }
    for (bool running = true; running;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            running = running && event.type != SDL_QUIT;
        }
        AdvancePath();
        DrawPlainGlFrame(frame);
        SDL_GL_SwapWindow(window);
    }
    ReleasePlainGlFrame(frame);
    return glGetError() == GL_NO_ERROR ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const struct {
        const char* name;
        int (*run)(int width, int height);
    } frames[] = {{"bare-headless", BareHeadlessFrame},
                  {"bare-window", BareWindowFrame},
                  {"plain-headless", PlainHeadlessFrame},
                  {"plain-window", PlainWindowFrame}};
    for (const auto& frame : frames) {
        int width = 0;
        int height = 0;
        if (argc == 3 && mode == frame.name && std::sscanf(argv[2], "%dx%d", &width, &height) == 2) {
            return frame.run(width, height);
        }
    }
    if (argc == 2 && mode == "plain-wayland") {
        return PlainWaylandFrame();
    }
    if (argc == 2 && mode == "plain-wayland-loop") {
        return PlainWaylandLoop();
    }
    if (argc == 2 && mode == "plain-layer-loop") {
        return PlainLayerLoop();
    }
    std::fprintf(stderr, "usage: dominoes_bare_frames bare-headless|plain-headless|bare-window|plain-window "
                         "WIDTHxHEIGHT, or plain-wayland|plain-wayland-loop|plain-layer-loop\n");
    return 2;
}
