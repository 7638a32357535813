#pragma once

// The saver's frame issued in plain OpenGL, with none of the graphics layer in
// between: the embedded shaders, the pipeline state the layer sets up, the
// same uploads and the one instanced draw. The benchmarks hold it against the
// saver's own frame and start-up.

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string_view>

#include "render/layouts.h"

struct PlainGlFrame {
    GLuint program = 0;
    GLuint renderbuffers[2] = {};  // colour and depth, when drawing off screen
    GLuint framebuffer = 0;        // 0: the context's default framebuffer
    GLuint constantBuffer = 0;
    GLuint instanceBuffer = 0;
    GLuint vertexArray = 0;
    ConstantBuffer constants{};
};

// An embedded shader's source ("VS" or "PS"); empty if it is missing.
std::string_view EmbeddedShader(const char* name);

// Sets the frame up in the current context, which must have clip control
// (GL 4.5 core). With `offscreen` it draws into a framebuffer of its own of
// the given size; otherwise into the default one.
void SetUpPlainGlFrame(PlainGlFrame& frame, int width, int height, bool offscreen);

// Clears, uploads the chase camera's constants and the domino table, and draws
// all dominoes at once. Presenting and stepping the path are the caller's.
void DrawPlainGlFrame(PlainGlFrame& frame);

// Deletes the frame's objects in the current context.
void ReleasePlainGlFrame(PlainGlFrame& frame);

// A headless (EGL surfaceless) core-profile context of the given version,
// made current, as the saver makes its own; its context is EGL_NO_CONTEXT if
// there is none.
struct HeadlessGlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};
HeadlessGlContext MakeHeadlessGlContext(int major, int minor);
