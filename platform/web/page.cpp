/*
 * Connects the C++ host to the page: it reads the query string, sizes the canvas, and drives the
 * message box, cursor and full-screen state. The C++ functions convert their arguments to the
 * plain numbers and pointers that the JavaScript ones take. No state is kept in C++; progress and
 * errors live in data attributes on the canvas.
 */
#include "platform/web/page.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>

// JavaScript side; EM_JS functions have C linkage, so no anonymous namespace.
EM_JS(int, JsReadFramesParam, (char* buffer, int size), {
    const value = new URLSearchParams(location.search).get("frames");
    if (value === null) return 0;
    stringToUTF8(value, buffer, size);
    return 1;
});

EM_JS(int, JsBrowserHasWebGL2, (), {
    try {
        const gl = document.createElement("canvas").getContext("webgl2");
        if (!gl) return 0;
        // Browsers limit the number of live WebGL contexts, so the trial one is given up at once
        // instead of waiting for garbage collection.
        const lose = gl.getExtension("WEBGL_lose_context");
        if (lose) lose.loseContext();
        return 1;
    } catch (e) {
        return 0;
    }
});

// The rectangle is in CSS pixels; the ratio turns it into device pixels, so 800 wide at a ratio of
// 1.5 gives 1200.
EM_JS(void, JsCanvasCssSize, (double* width, double* height), {
    const rect = Module.canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    setValue(width, rect.width * ratio, "double");
    setValue(height, rect.height * ratio, "double");
});

// Assigning either side also clears the canvas, even when the value is unchanged.
EM_JS(void, JsSetCanvasSize, (int width, int height), {
    Module.canvas.width = width;
    Module.canvas.height = height;
});

EM_JS(void, JsShowPageMessage, (const char* text), {
    const message = UTF8ToString(text);
    console.error(message);
    const box = document.getElementById("message");
    if (box) {
        // Set as text, so any markup in a message that quotes the URL appears as plain characters.
        box.textContent = message;
        box.style.display = "flex";
    }
    Module.canvas.dataset.state = "error";
});

EM_JS(void, JsReportFrames, (double framesDrawn, int done), {
    const data = Module.canvas.dataset;
    data.frames = String(framesDrawn);
    if (data.state !== "error") data.state = done ? "done" : "running";
});

EM_JS(void, JsToggleFullscreen, (), {
    // Full screen for the whole page: the canvas keeps its drawing buffer and
    // is stretched to the screen, as a resized desktop window is.
    if (document.fullscreenElement) {
        // A refused request rejects its promise; the empty handler leaves the page as it was,
        // without an unhandled-rejection error.
        document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
        document.documentElement.requestFullscreen().catch(() => {});
    }
});

EM_JS(void, JsSetCursorHidden, (int hidden), {
    document.body.style.cursor = hidden ? "none" : "";
});

bool ReadFramesParam(char* buffer, std::size_t size)
{
    if (size == 0) {
        return false;
    }
    // The JavaScript side leaves the buffer untouched when the parameter is absent, so it is made
    // an empty string first.
    buffer[0] = '\0';
    return JsReadFramesParam(buffer, static_cast<int>(size)) != 0;
}

bool BrowserHasWebGL2()
{
    return JsBrowserHasWebGL2() != 0;
}

void SizeCanvasToPage(int& width, int& height)
{
    double cssWidth = 0.0;
    double cssHeight = 0.0;
    JsCanvasCssSize(&cssWidth, &cssHeight);
    // Converting NaN to int is undefined, so non-finite sizes become 1. Otherwise 1279.6 gives
    // 1280, 0 gives 1 and 20000 gives 16384.
    const auto side = [](double pixels) {
        return std::isfinite(pixels) ? static_cast<int>(std::clamp(std::round(pixels), 1.0, 16384.0)) : 1;
    };
    width = side(cssWidth);
    height = side(cssHeight);
    JsSetCanvasSize(width, height);
}

void ShowPageMessage(const char* text)
{
    JsShowPageMessage(text);
}

void ReportFrames(std::int64_t framesDrawn, bool done)
{
    JsReportFrames(static_cast<double>(framesDrawn), done ? 1 : 0); // exact far beyond any run
}

void ToggleFullscreen()
{
    JsToggleFullscreen();
}

void SetCursorHidden(bool hidden)
{
    JsSetCursorHidden(hidden ? 1 : 0);
}
