/*
 * Keeps a pointer to the caller's session in the window's user data, and posts a single close
 * message when the saver is to end.
 */
#include "platform/windows/saver_session.h"

SaverSession* SessionOf(HWND window)
{
    return reinterpret_cast<SaverSession*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void AttachSession(HWND window, LPARAM createStruct)
{
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(createStruct);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

void BeginClosing(HWND window, SaverSession& session)
{
    // Later calls post no second WM_CLOSE.
    if (!session.closing) {
        session.closing = true;
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}
