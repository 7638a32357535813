#pragma once

// The contract between the screen saver library and the system: the three
// callbacks every saver provides, and the library's default procedure to
// which the saver hands every message. The host that stands in for the
// library (platform/saver on the desktop) defines DefScreenSaverProc and calls
// the callbacks.

#include "platform/winapi/winapi.h"

inline constexpr int PreRollSteps = 2000;   // path steps before the first frame: a full trail
inline constexpr UINT_PTR FrameTimerId = 1;
inline constexpr UINT FramePeriodMs = 10;

// The system's callbacks.
LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RegisterDialogClasses(HINSTANCE instance);

// The library's: default handling, where it decides to close on input.
LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
