#pragma once

// A pointer's button as the window's message, for every host: each names its
// own buttons (SDL's, the kernel's, the browser's) as one of these.

#include <windows.h>

enum class MouseButton { Left, Middle, Right, Other };

// Any button but the middle and the right one presses as the left: the saver
// ends on every button alike.
constexpr UINT ButtonDownMessage(MouseButton button)
{
    switch (button) {
    case MouseButton::Right:
        return WM_RBUTTONDOWN;
    case MouseButton::Middle:
        return WM_MBUTTONDOWN;
    default:
        return WM_LBUTTONDOWN;
    }
}
