#include "platform/winapi/host_window.h"
#include "platform/winapi/winapi.h"

#ifndef __EMSCRIPTEN__
#include <SDL.h>
#endif

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    int width = window->width;
    int height = window->height;
#ifndef __EMSCRIPTEN__
    if (window->sdl != nullptr && window->parts.empty()) {
        SDL_GL_GetDrawableSize(window->sdl, &width, &height);
        window->width = width;
        window->height = height;
    }
#endif
    *rect = RECT{0, 0, width, height};
    return TRUE;
}
