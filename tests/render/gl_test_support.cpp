/*
 * Gives shader tests a current GL context on a headless window and turns shader text into GL
 * objects: ShaderResource finds the bytes, CompileStage makes a shader of them and LinkProgram
 * joins shaders into a program. Errors are added as non-fatal test failures, so the caller goes on
 * running and must check Ready() or a returned 0 itself.
 */
#include "tests/render/gl_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/test_device.h"

HeadlessGl::HeadlessGl(int width, int height)
{
    window.width = width;
    window.height = height;
    // ASSERT_ macros return from the function and cannot be used in a constructor, so a failure
    // here is only recorded.
    EXPECT_EQ(CreateTestDevice(&window, swapChain.Put(), device.Put(), context.Put()), S_OK)
        << "no headless GL device";
}

std::string_view ShaderResource(const char* name)
{
    const HMODULE module = GetModuleHandle(nullptr);
    const HRSRC resource = FindResource(module, name, "SHADER");
    const void* bytes = LockResource(LoadResource(module, resource));
    return {static_cast<const char*>(bytes), SizeofResource(module, resource)};
}

GLuint CompileStage(GLenum stage, std::string_view source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.data();
    // A string_view need not end in a null character, so GL is given the length as well.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << "shader does not compile: " << log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint LinkProgram(GLuint vertexShader, GLuint fragmentShader, const char* const* feedback, int feedbackCount)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    if (fragmentShader != 0) {
        glAttachShader(program, fragmentShader);
    }
    if (feedbackCount > 0) {
        // The names take effect only at the next link, so this must come before glLinkProgram.
        // Interleaved, the outputs of a vertex lie together in one buffer, in the order named.
        glTransformFeedbackVaryings(program, feedbackCount, feedback, GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        ADD_FAILURE() << "program does not link: " << log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}
