#pragma once

// Reading the GLSL that the build makes from the saver's HLSL shaders.

#include <cstdint>
#include <string_view>

namespace gfx {

// The "#version" line says "es": OpenGL ES / WebGL2 source.
bool IsEsSource(std::string_view source);

// A vertex shader input as the generated GLSL declares it:
// "layout(location = N) in vecK NAME;".
struct VertexInput {
    std::string_view name;
    std::uint32_t location;
    std::uint32_t components;
};

inline constexpr int MaxVertexInputs = 16;

// All vertex inputs of `source`; -1 if one lacks an explicit location or has
// a type the layer cannot feed (float, vec2, vec3, vec4 only).
int FindVertexInputs(std::string_view source, VertexInput* inputs, int capacity);

// The vertex shader source in pieces for glShaderSource, rewritten so that
// clip-space depth 0..w (as the shaders write it) becomes GL's -w..w where
// glClipControl is missing: main is renamed and a new main calls it, then
// maps z to 2z - w.
struct ClipDepthFixup {
    const char* strings[4];
    int lengths[4];
    int count;
};
// False if the source has no "#version" line.
bool WrapForClipDepth(std::string_view source, ClipDepthFixup* fixup);

}  // namespace gfx
