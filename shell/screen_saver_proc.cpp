#include "shell/screen_saver.h"

#include "render/frame_render.h"
#include "render/graphics_setup.h"
#include "world/path.h"

LRESULT WINAPI ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // Graphics first, then a full trail, then the ticks. A failed set-up
        // is left to the renderer: the trail and the timer go on regardless.
        InitGraphics(window);
        for (int step = 0; step < PreRollSteps; ++step) {
            AdvancePath();
        }
        SetTimer(window, FrameTimerId, FramePeriodMs, nullptr);
        break;
    case WM_TIMER:
        RenderFrame();
        break;
    case WM_DESTROY:
        if (graphics.context) {
            graphics.context->ClearState();
        }
        break;
    default:
        break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}

BOOL WINAPI ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM)
{
    return TRUE;
}

BOOL WINAPI RegisterDialogClasses(HANDLE)
{
    return TRUE;
}
