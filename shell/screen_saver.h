#pragma once

// The contract between the screen saver library and the system: the three
// callbacks every saver provides, and the library's default procedure to
// which the saver hands every message. The library defines DefScreenSaverProc
// and calls the callbacks: platform/saver stands in for it on the desktop.

#include <windows.h>

inline constexpr int PreRollSteps = 2000;   // path steps before the first frame: a full trail
inline constexpr UINT_PTR FrameTimerId = 1;
inline constexpr UINT FramePeriodMs = 10;

// The system's callbacks.
LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI RegisterDialogClasses(HANDLE instance);

// The library's: default handling, where it decides to close on input.
LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
