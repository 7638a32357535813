/*
 * Makes the page's WebGL2 context on the canvas and leaves it current. The flag set by
 * KeepDrawingBuffer is read while the attributes are filled in, so a later call does not change a
 * context that already exists.
 */
#include "platform/web/webgl_context.h"

namespace {
bool keepDrawingBuffer = false;
}

void KeepDrawingBuffer(bool keep)
{
    keepDrawingBuffer = keep;
}

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE CreateSaverWebGLContext()
{
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_TRUE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_TRUE;
    attributes.preserveDrawingBuffer = keepDrawingBuffer ? EM_TRUE : EM_FALSE;
    attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    attributes.failIfMajorPerformanceCaveat = EM_FALSE;
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.enableExtensionsByDefault = EM_FALSE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(SaverCanvas, &attributes);
    if (context <= 0) {
        return 0;
    }
    if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
        // Destroyed here because the caller gets 0 and so has no handle to release it with.
        emscripten_webgl_destroy_context(context);
        return 0;
    }
    return context;
}
