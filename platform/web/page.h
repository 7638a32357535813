#pragma once

// What the host asks of the page around the canvas (JavaScript underneath).

#include <cstddef>
#include <cstdint>

// Copies the `frames` URL parameter into `buffer`; false when there is none.
bool ReadFramesParam(char* buffer, std::size_t size);

// True when the browser can make a WebGL2 context (tried on a spare canvas).
bool BrowserHasWebGL2();

// Gives the canvas a drawing buffer of its on-page size in device pixels and
// returns that size (each side at least 1 and at most 16384).
void SizeCanvasToPage(int& width, int& height);

// Shows `text` over the canvas in place of the saver (and on the console).
void ShowPageMessage(const char* text);

// Publishes progress on the canvas element for whoever watches the page
// (data-frames; data-state "running", or "done" once a frame limit was
// reached, unless a message already set it to "error").
void ReportFrames(std::int64_t framesDrawn, bool done);

void ToggleFullscreen();
void SetCursorHidden(bool hidden);
