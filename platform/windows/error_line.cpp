/*
 * Builds the whole line first and hands it over in a single WriteFile call; without a usable
 * handle it returns silently.
 */
#include "platform/windows/error_line.h"

#include <windows.h>

#include <string>

void WriteErrorLine(std::string_view text)
{
    const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string line = "dominoes: " + std::string(text) + "\n";
    DWORD written = 0;
    WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
