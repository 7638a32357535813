// The command line as Screen Saver Settings gives it, read without Windows.

#include <gtest/gtest.h>

#include "platform/windows/saver_command_line.h"

namespace {

// A line is read into a request, a window handle and an error, and a good line must leave the
// error empty. The letter's case, a slash or a dash, and blanks around the option make no
// difference.
TEST(SaverCommandLine, ReadsEveryRequestInEveryForm)
{
    // The window is 0 where the line names none. Handles may be decimal or hexadecimal: 0x4d2 is
    // 4*256 + 13*16 + 2 = 1234, and 0x10002 is 65536 + 2 = 65538. The largest decimal here, 2^64 -
    // 1, equals UINTPTR_MAX only where pointers have 64 bits.
    const struct {
        const char* line;
        SaverRequest request;
        std::uintptr_t window;
    } cases[] = {
        {"", SaverRequest::Configure, 0},
        {"   ", SaverRequest::Configure, 0},
        {"/s", SaverRequest::FullScreen, 0},
        {"/S", SaverRequest::FullScreen, 0},
        {"-s", SaverRequest::FullScreen, 0},
        {"  /s  ", SaverRequest::FullScreen, 0},
        {"/p 1234", SaverRequest::Preview, 1234},
        {"/P\t1234", SaverRequest::Preview, 1234},
        {"/p:1234", SaverRequest::Preview, 1234},
        {"-p 0x4d2", SaverRequest::Preview, 1234},
        {"/p 18446744073709551615", SaverRequest::Preview, UINTPTR_MAX},
        {"/c", SaverRequest::Configure, 0},
        {"/C:65538", SaverRequest::Configure, 65538},
        {"-c:0x10002", SaverRequest::Configure, 65538},
        {"/a", SaverRequest::ChangePassword, 0},
        {"/a 2000", SaverRequest::ChangePassword, 2000},
        {"/A:2000", SaverRequest::ChangePassword, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const SaverCommand command = ParseSaverCommandLine(c.line);
        EXPECT_EQ(command.request, c.request) << command.error;
        EXPECT_EQ(command.window, c.window);
        EXPECT_EQ(command.error, "");
    }
}

TEST(SaverCommandLine, RefusesWhatItCannotReadWithOneLine)
{
    // 0 is refused because it is the null handle, and the long row of nines because it exceeds
    // 2^64 - 1 and must not wrap round to some other window. /p and /a take a handle after a blank
    // or a colon, but /c only after a colon, so '/c 5' has one argument too many.
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"/p", "/p needs the preview window's handle"},
        {"/p 0", "'0' is not a window handle"},
        {"/p -5", "'-5' is not a window handle"},
        {"/p 12ab", "'12ab' is not a window handle"},
        {"/p 0x", "'0x' is not a window handle"},
        {"/p 99999999999999999999999", "'99999999999999999999999' is not a window handle"},
        {"/p:", "'/p:' names no window"},
        {"/s:5", "unknown option '/s:5' (expected /s, /p HWND, /c or /a)"},
        {"/save", "unknown option '/save' (expected /s, /p HWND, /c or /a)"},
        {"/x", "unknown option '/x' (expected /s, /p HWND, /c or /a)"},
        {"/", "unknown argument '/' (expected /s, /p HWND, /c or /a)"},
        {"s", "unknown argument 's' (expected /s, /p HWND, /c or /a)"},
        {"/s /p 5", "unexpected argument '/p'"},
        {"/p 5 6", "unexpected argument '6'"},
        {"/c 5", "unexpected argument '5'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const SaverCommand command = ParseSaverCommandLine(c.line);
        EXPECT_EQ(command.request, SaverRequest::Invalid);
        EXPECT_EQ(command.error, c.error);
        EXPECT_EQ(command.error.find('\n'), std::string::npos);
    }
}

}  // namespace
