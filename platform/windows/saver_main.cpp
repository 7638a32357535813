// The process entry of the saver: what Screen Saver Settings asks for on the
// command line, and the window or dialog that answers it.

#include <windows.h>

#include <string>

#include "platform/windows/error_line.h"
#include "platform/windows/saver_command_line.h"
#include "platform/windows/saver_window.h"
#include "shell/screen_saver.h"

namespace {

// The settings dialog the saver would have among its resources.
constexpr WORD ConfigureDialogTemplate = 2003;

// Bad input: one line, and this status.
constexpr int BadCommandLine = 2;
constexpr int WindowFailed = 1;

INT_PTR CALLBACK ConfigureDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
}

int Configure(HINSTANCE instance, HWND owner)
{
    // With no template among the resources the dialog is not made: nothing
    // shows and the request ends there.
    if (RegisterDialogClasses(instance)) {
        DialogBoxParamA(instance, MAKEINTRESOURCEA(ConfigureDialogTemplate), owner, ConfigureDialogProc, 0);
    }
    return 0;
}

int Run(HINSTANCE instance, const SaverCommand& command)
{
    SaverSession session;
    HWND window = nullptr;
    if (command.request == SaverRequest::Preview) {
        const HWND parent = reinterpret_cast<HWND>(command.window);
        if (!IsWindow(parent)) {
            WriteErrorLine("/p: " + std::to_string(command.window) + " is no window");
            return BadCommandLine;
        }
        window = CreatePreviewWindow(instance, parent, session);
    } else {
        window = CreateFullScreenWindow(instance, session);
    }
    if (window == nullptr) {
        WriteErrorLine("cannot make the saver's window (error " + std::to_string(GetLastError()) + ")");
        return WindowFailed;
    }
    return RunMessageLoop();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    const SaverCommand command = ParseSaverCommandLine(commandLine != nullptr ? commandLine : "");
    switch (command.request) {
    case SaverRequest::FullScreen:
    case SaverRequest::Preview:
        return Run(instance, command);
    case SaverRequest::Configure: {
        HWND owner = reinterpret_cast<HWND>(command.window);
        if (owner == nullptr || !IsWindow(owner)) {
            owner = GetForegroundWindow();
        }
        return Configure(instance, owner);
    }
    case SaverRequest::ChangePassword:
        // The system keeps the password; the saver has none to change.
        return 0;
    case SaverRequest::Invalid:
        break;
    }
    WriteErrorLine(command.error);
    return BadCommandLine;
}
