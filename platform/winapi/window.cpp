#include <windows.h>

#include "platform/window/host_window.h"

BOOL WINAPI GetClientRect(HWND window, RECT* rect)
{
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    // The host keeps the size current, also for windows that are not its own.
    *rect = RECT{0, 0, window->width, window->height};
    return TRUE;
}
