/*
 * Sees the saver window's messages first and decides which go on to ScreenSaverProc. WM_NCCREATE
 * ties the session to the window; later messages look it up again and go by its previewing and
 * closing flags. A case that breaks passes its message on, while one that returns ends it here,
 * with a fixed answer or through DefWindowProcA.
 */
#include "platform/windows/library_window_proc.h"

#include "platform/windows/saver_session.h"
#include "shell/screen_saver.h"

LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        AttachSession(window, lParam);
    }
    SaverSession* session = SessionOf(window);
    if (session == nullptr) {
        // Before WM_NCCREATE (the size questions): nothing of ours yet.
        return ScreenSaverProc(window, message, wParam, lParam);
    }

    switch (message) {
    case WM_CREATE:
        // No input method pops up over the saver; the old context comes back
        // with the window's end.
        session->savedInputContext = ImmAssociateContext(window, nullptr);
        // DefScreenSaverProc measures mouse travel from this point, so it has to be taken while
        // the window is being created.
        GetCursorPos(&session->cursorAtStart);
        if (!session->previewing) {
            SetCursor(nullptr);
        }
        break;
    case WM_TIMER:
        // A closing saver gets no more ticks.
        if (session->closing) {
            return 0;
        }
        Sleep(0);   // the rest of the time slice to whoever wants it
        break;
    case WM_DESTROY:
        ImmAssociateContext(window, session->savedInputContext);
        // Ends the message loop; ScreenSaverProc still gets this WM_DESTROY afterwards.
        PostQuitMessage(0);
        break;
    case WM_PAINT:
        if (session->closing) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        if (!session->previewing) {
            SetCursor(nullptr);
        }
        break;
    case WM_SETTEXT:
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (session->closing) {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        break;
    case WM_HELP:
    case WM_CONTEXTMENU:
        if (session->previewing) {
            // The preview host's, not ours.
            PostMessageA(session->previewParent, message, wParam, lParam);
            return 1;
        }
        break;
    case WM_SYSCOMMAND:
        if (!session->previewing) {
            // The system uses the low four bits itself, so they are masked off first: 0xF172
            // compares as 0xF170, SC_MONITORPOWER.
            switch (wParam & 0xFFF0) {
            case SC_NEXTWINDOW:
            case SC_PREVWINDOW:
            case SC_SCREENSAVE:
                return 0;
            case SC_MONITORPOWER:
                PostMessageA(window, WM_CLOSE, 0, 0);
                break;
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    return ScreenSaverProc(window, message, wParam, lParam);
}
