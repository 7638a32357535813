/*
 * Issues one frame of dominoes straight through OpenGL and can make a headless EGL context to do
 * it in. Set-up leaves the program, vertex array, framebuffer, uniform binding and viewport bound
 * in the current context. Drawing does not bind them again, so it must run in that same context
 * with those bindings intact. Each draw refreshes both buffers from the global camera and path
 * state, and release returns the struct to its empty state.
 */
#include "bench/plain_gl_frame.h"

#include <windows.h>

#include "world/camera.h"
#include "world/path.h"

namespace {

GLuint Compile(GLenum stage, std::string_view source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.data();
    // The view carries no promise of a terminating zero, so the length goes to GL explicitly.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    return shader;
}

}  // namespace

std::string_view EmbeddedShader(const char* name)
{
    const HMODULE module = GetModuleHandle(nullptr);
    const HRSRC resource = FindResource(module, name, "SHADER");
    const void* bytes = LockResource(LoadResource(module, resource));
    if (bytes == nullptr) {
        return {};
    }
    // The view points at the resource's own bytes; nothing is copied here.
    return {static_cast<const char*>(bytes), SizeofResource(module, resource)};
}

void SetUpPlainGlFrame(PlainGlFrame& frame, int width, int height, bool offscreen)
{
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Clip-space depth runs from 0 to 1 instead of GL's default -1 to 1, so the projection matrix
    // must produce that range.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);

    frame.program = glCreateProgram();
    const GLuint vs = Compile(GL_VERTEX_SHADER, EmbeddedShader("VS"));
    const GLuint ps = Compile(GL_FRAGMENT_SHADER, EmbeddedShader("PS"));
    glAttachShader(frame.program, vs);
    glAttachShader(frame.program, ps);
    glLinkProgram(frame.program);
    // A shader still attached is only marked for deletion and goes with the program, so these
    // handles need not be kept.
    glDeleteShader(vs);
    glDeleteShader(ps);
    // Uniform block 0 reads from binding point 0, the one the constant buffer is attached to
    // below.
    glUniformBlockBinding(frame.program, 0, 0);
    const GLint input = glGetAttribLocation(frame.program, "TEXCOORD0");

    if (offscreen) {
        glGenRenderbuffers(2, frame.renderbuffers);
        glBindRenderbuffer(GL_RENDERBUFFER, frame.renderbuffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, frame.renderbuffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &frame.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frame.renderbuffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  frame.renderbuffers[1]);
    }

    glGenBuffers(1, &frame.constantBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, frame.constantBuffer);
    // Only storage is allocated here; each draw fills it in place, so an upload must not exceed
    // this size.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(ConstantBuffer), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &frame.instanceBuffer);
    glGenVertexArrays(1, &frame.vertexArray);
    glBindVertexArray(frame.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, frame.instanceBuffer);
    glBufferData(GL_ARRAY_BUFFER, InstanceBufferSize, nullptr, GL_DYNAMIC_DRAW);
    // The location is -1 when the linked program has no such active input; cast to unsigned, that
    // would be an invalid index.
    if (input >= 0) {
        // This records the buffer now bound to GL_ARRAY_BUFFER in the vertex array, so both must
        // be bound first. The null pointer means offset 0.
        glVertexAttribPointer(static_cast<GLuint>(input), 4, GL_FLOAT, GL_FALSE, InstanceStride, nullptr);
        // Divisor 1 advances the input once per instance, so all strip vertices of one domino read
        // the same four floats.
        glVertexAttribDivisor(static_cast<GLuint>(input), 1);
        glEnableVertexAttribArray(static_cast<GLuint>(input));
    }
    glUseProgram(frame.program);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, frame.constantBuffer);
    glViewport(0, 0, width, height);
}

void DrawPlainGlFrame(PlainGlFrame& frame)
{
    const PathPoint target = UpdateChaseCamera();
    static constexpr float Black[4] = {0, 0, 0, 1};
    glClearBufferfv(GL_COLOR, 0, Black);
    // Depth 1 is the far end of the range; under GL_LESS, anything nearer passes.
    glClearBufferfi(GL_DEPTH_STENCIL, 0, 1.0f, 0);   // one fill of the packed buffer
    frame.constants.View = ChaseCameraView(cameraEye, target);
    frame.constants.Projection = ProjectionMatrix;
    frame.constants.frame = static_cast<float>(path.stepCount);
    frame.constants.cycle = FallCycle;
    // The copy-write target serves for uploads only, leaving the uniform and array buffer bindings
    // alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, frame.constantBuffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, sizeof frame.constants, &frame.constants);
    glBindBuffer(GL_COPY_WRITE_BUFFER, frame.instanceBuffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, InstanceBufferSize, path.dominoes);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, DominoStripVertices, DominoCount);
}

void ReleasePlainGlFrame(PlainGlFrame& frame)
{
    glDeleteVertexArrays(1, &frame.vertexArray);
    glDeleteBuffers(1, &frame.instanceBuffer);
    glDeleteBuffers(1, &frame.constantBuffer);
    // A nonzero framebuffer marks off-screen set-up, the only case that created renderbuffers.
    if (frame.framebuffer != 0) {
        glDeleteFramebuffers(1, &frame.framebuffer);
        glDeleteRenderbuffers(2, frame.renderbuffers);
    }
    glDeleteProgram(frame.program);
    // Zeroed names make a second release harmless, since GL ignores deletion of 0.
    frame = PlainGlFrame{};
}

HeadlessGlContext MakeHeadlessGlContext(int major, int minor)
{
    HeadlessGlContext made;
    made.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The API must be bound before the context is created, as EGL otherwise defaults to OpenGL ES.
    if (made.display == EGL_NO_DISPLAY || !eglInitialize(made.display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        return made;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    made.context = eglCreateContext(made.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (made.context != EGL_NO_CONTEXT &&
        eglMakeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, made.context) != EGL_TRUE) {
        // A context that cannot be made current is destroyed, so callers need only test for
        // EGL_NO_CONTEXT.
        eglDestroyContext(made.display, made.context);
        made.context = EGL_NO_CONTEXT;
    }
    return made;
}
