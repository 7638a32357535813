// The library's default handling, to which the saver hands every message:
// where the full-screen saver decides to close on input.

#include <cstdlib>

#include "platform/windows/saver_session.h"
#include "shell/screen_saver.h"

namespace {

// A mouse that moves this far (along either axis) from where it was when the
// saver started ends it; a table knocked or a sensor's jitter does not.
constexpr LONG MoveThreshold = 4;

bool MovedBeyondThreshold(const SaverSession& session)
{
    POINT now{};
    if (!GetCursorPos(&now)) {
        return false;
    }
    return std::abs(now.x - session.cursorAtStart.x) > MoveThreshold ||
           std::abs(now.y - session.cursorAtStart.y) > MoveThreshold;
}

}  // namespace

LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SaverSession* session = SessionOf(window);
    if (session != nullptr && !session->previewing) {
        switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            BeginClosing(window, *session);
            return 0;
        case WM_MOUSEMOVE:
            if (MovedBeyondThreshold(*session)) {
                BeginClosing(window, *session);
            }
            return 0;
        case WM_SETCURSOR:
            SetCursor(nullptr);
            return TRUE;
        default:
            break;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
