#pragma once

// The saver's window, full screen or in the preview host's window, and the
// message loop that runs it.

#include <windows.h>

#include "platform/windows/saver_session.h"

// The window over the whole virtual desktop (every monitor), topmost;
// nullptr if it cannot be made.
HWND CreateFullScreenWindow(HINSTANCE instance, SaverSession& session);
// A child of `parent` filling its client area; nullptr if it cannot be made.
HWND CreatePreviewWindow(HINSTANCE instance, HWND parent, SaverSession& session);

// Runs the thread's messages until the window's end; the quit code.
int RunMessageLoop();
