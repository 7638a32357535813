#pragma once

// A headless GL context made through the graphics layer, for tests that
// drive the shaders with plain GL calls.

#include <string>
#include <string_view>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl.h"
#include "platform/gfx/holder.h"
#include "platform/winapi/host_window.h"

struct HeadlessGl {
    HostWindow window;
    gfx::Holder<gfx::Device> device;
    gfx::Holder<gfx::DeviceContext> context;
    gfx::Holder<gfx::SwapChain> swapChain;

    // Makes a device for a headless window of this size; its context is current.
    HeadlessGl(int width, int height);
    bool Ready() const { return static_cast<bool>(device); }
};

// The bytes of the program's resource `name` of type "SHADER": the GLSL the build made.
std::string_view ShaderResource(const char* name);

// Compiles one stage; fails the test and returns 0 on error.
GLuint CompileStage(GLenum stage, std::string_view source);

// Links the stages, first naming the transform feedback outputs if any; 0 on error.
GLuint LinkProgram(GLuint vertexShader, GLuint fragmentShader, const char* const* feedback = nullptr,
                   int feedbackCount = 0);
