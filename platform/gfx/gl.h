#pragma once

// OpenGL for the layer: desktop GL through libepoxy, or OpenGL ES 3.0 (WebGL2)
// under Emscripten. The two calls that differ between them are wrapped here.

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace gfx {

inline void SetDepthRange(float nearDepth, float farDepth)
{
#ifdef __EMSCRIPTEN__
    glDepthRangef(nearDepth, farDepth);
#else
    glDepthRange(nearDepth, farDepth);  // glDepthRangef is GL 4.1; this one is in every desktop version
#endif
}

// Clip-space depth 0..w as the saver's shaders write it; with `topDown`,
// the top of clip space on the target's first row rather than its last. GL
// 4.5 (or ARB_clip_control) only: the caller checks that the device has it.
inline void SetZeroToOneClipDepth(bool topDown = false)
{
#ifndef __EMSCRIPTEN__
    glClipControl(topDown ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
#else
    static_cast<void>(topDown);
#endif
}

}  // namespace gfx
