#pragma once

// The library's own procedure for the saver window: it stands in front of
// the saver's ScreenSaverProc.

#include <windows.h>

inline constexpr char SaverWindowClass[] = "WindowsScreenSaverClass";

LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
