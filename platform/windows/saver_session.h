#pragma once

// What the library knows of the saver window it runs: kept by the window
// (its user data, from creation on), so the window procedure and the default
// procedure share it without globals.

#include <windows.h>
#include <imm.h>

struct SaverSession {
    bool previewing = false;        // a child of the preview host's window
    HWND previewParent = nullptr;
    bool closing = false;           // the library has decided to end the saver
    POINT cursorAtStart{};          // where the cursor was when the window was made
    HIMC savedInputContext = nullptr;
};

// The window's session, or nullptr before the window has one.
SaverSession* SessionOf(HWND window);
// Remembers the session given to CreateWindowEx, at WM_NCCREATE.
void AttachSession(HWND window, LPARAM createStruct);

// Decides to end the saver: from now on the window closes.
void BeginClosing(HWND window, SaverSession& session);
