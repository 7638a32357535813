// The baseline page for the frame-rate benchmark: the same host, canvas,
// context and pacing as the saver, but each tick only clears the screen.

#include "platform/web/web_host.h"
#include "platform/web/webgl_context.h"

#include <GLES3/gl3.h>

namespace {

LRESULT ClearOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        if (CreateSaverWebGLContext() != 0) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClearDepthf(1.0f);
        }
        SetTimer(window, FrameTimerId, FramePeriodMs, nullptr);
        break;
    case WM_TIMER:
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        break;
    default:
        break;
    }
    return DefScreenSaverProc(window, message, wParam, lParam);
}

} // namespace

int main()
{
    return RunWebHost(ClearOnlyProc);
}
