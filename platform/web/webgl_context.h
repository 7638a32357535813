#pragma once

// The one WebGL2 context of the page, on its canvas, with the attributes that
// make its picture the desktop's: no antialiasing, an opaque colour buffer,
// depth 24 + stencil 8. The saver's graphics layer and the clear-only page
// both make their context here, so that the two pages compare fairly.

#include <emscripten/html5_webgl.h>

inline constexpr const char* SaverCanvas = "#canvas";

// Keep the drawing buffer between frames, so that a still can be read back
// after the last frame (set before the context is made).
void KeepDrawingBuffer(bool keep);

// Makes the context current; returns 0 when the browser has no WebGL2.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE CreateSaverWebGLContext();
