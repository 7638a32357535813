#pragma once

// The command line as Screen Saver Settings gives it to a saver: /s, /p HWND
// or /p:HWND, /c or /c:HWND, /a or /a HWND, nothing at all (configure).
// Letters in any case, '-' as well as '/'. Plain text in, plain data out, so
// it needs no window system.

#include <cstdint>
#include <string>
#include <string_view>

enum class SaverRequest {
    FullScreen,       // /s
    Preview,          // /p: a child of the given window
    Configure,        // /c, or no argument
    ChangePassword,   // /a
    Invalid,          // anything else: `error` says what
};

struct SaverCommand {
    SaverRequest request = SaverRequest::Invalid;
    std::uintptr_t window = 0;   // the preview's parent, the dialog's owner; 0 for none
    std::string error;           // one line, for Invalid only
};

SaverCommand ParseSaverCommandLine(std::string_view line);
