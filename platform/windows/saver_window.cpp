/*
 * Registers the window class, creates the saver's window in one of two forms and pumps the
 * thread's messages. Both creators set the session's mode before CreateWindowExA and pass the
 * session as its creation parameter, because messages such as WM_NCCREATE reach the window
 * procedure before that call returns.
 */
#include "platform/windows/saver_window.h"

#include "platform/windows/library_window_proc.h"

namespace {

// String 1 of the resources: the saver's name, as Windows lists it.
constexpr UINT DescriptionString = 1;

bool RegisterSaverClass(HINSTANCE instance)
{
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = LibraryWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = nullptr;   // the library shows or hides it
    // Black until the saver draws, and black if its graphics fail.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = SaverWindowClass;
    // Zero means failure, which includes a class of this name already registered by the module.
    return RegisterClassA(&windowClass) != 0;
}

}  // namespace

HWND CreateFullScreenWindow(HINSTANCE instance, SaverSession& session)
{
    if (!RegisterSaverClass(instance)) {
        return nullptr;
    }
    // A longer string is cut to 63 characters and the terminator.
    char title[64] = "";
    LoadStringA(instance, DescriptionString, title, sizeof title);
    session.previewing = false;
    // The origin is queried too: it is negative when a monitor lies left of or above the primary
    // one.
    return CreateWindowExA(WS_EX_TOPMOST, SaverWindowClass, title, WS_POPUP | WS_VISIBLE,
                           GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                           GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr,
                           nullptr, instance, &session);
}

HWND CreatePreviewWindow(HINSTANCE instance, HWND parent, SaverSession& session)
{
    RECT client{};
    if (!GetClientRect(parent, &client) || !RegisterSaverClass(instance)) {
        return nullptr;
    }
    session.previewing = true;
    session.previewParent = parent;
    return CreateWindowExA(0, SaverWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           client.right - client.left, client.bottom - client.top, parent, nullptr, instance,
                           &session);
}

int RunMessageLoop()
{
    MSG message{};
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
