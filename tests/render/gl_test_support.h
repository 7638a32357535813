#pragma once

// A headless GL context made through the graphics layer, for tests that
// drive the shaders with plain GL calls.

#include <string>
#include <string_view>

#include <d3d11.h>

#include "platform/gfx/gl.h"
#include "platform/window/host_window.h"
#include "render/holder.h"

struct HeadlessGl {
    HostWindow window;
    Holder<ID3D11Device> device;
    Holder<ID3D11DeviceContext> context;
    Holder<IDXGISwapChain> swapChain;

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
