/*
 * Turns the command line into a SaverCommand: it splits the line into words, reads the option
 * letter from the first, finds the window handle if one is given, and refuses words left over. The
 * words are views into the caller's line, so they are good only as long as it is; error text is
 * copied into a string. Refusals go through Invalid, which leaves the request at its default of
 * SaverRequest::Invalid.
 */
#include "platform/windows/saver_command_line.h"

#include <charconv>
#include <vector>

namespace {

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r\n", at);
        // Only blanks are left, so trailing spaces add no empty word.
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = line.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// A window handle as the system prints it (decimal), or 0x hex; 0 if neither.
std::uintptr_t WindowHandle(std::string_view text)
{
    int base = 10;
    // A bare "0x" is too short to count as hex; it is read as decimal, stops at the x and gives 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uintptr_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The number must fill the whole text: "12ab" stops at the a, and a value too large for the
    // type sets error. Both give 0.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

SaverCommand Invalid(std::string error)
{
    SaverCommand command;
    command.error = std::move(error);
    return command;
}

}  // namespace

SaverCommand ParseSaverCommandLine(std::string_view line)
{
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) {
        return {SaverRequest::Configure, 0, {}};
    }
    const std::string_view first = words[0];
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) {
        return Invalid("unknown argument '" + std::string(first) + "' (expected /s, /p HWND, /c or /a)");
    }
    SaverCommand command;
    char letter = first[1];
    if (letter >= 'A' && letter <= 'Z') {
        letter = static_cast<char>(letter - 'A' + 'a');
    }
    switch (letter) {
    case 's': command.request = SaverRequest::FullScreen; break;
    case 'p': command.request = SaverRequest::Preview; break;
    case 'c': command.request = SaverRequest::Configure; break;
    case 'a': command.request = SaverRequest::ChangePassword; break;
    default: return Invalid("unknown option '" + std::string(first) + "' (expected /s, /p HWND, /c or /a)");
    }

    // The window: after a colon in the same word, or (not for /c) the next word.
    std::string_view rest = first.substr(2);
    // Counts the words taken: "/p 1234" takes two, while "/c 1234" takes one and is refused below
    // for the extra word.
    std::size_t used = 1;
    std::string_view handle;
    if (!rest.empty()) {
        // "/p:1234" leaves ":1234" here and gives the handle "1234"; "/scr" and "/s:5" are both
        // refused.
        if (rest[0] != ':' || command.request == SaverRequest::FullScreen) {
            return Invalid("unknown option '" + std::string(first) + "' (expected /s, /p HWND, /c or /a)");
        }
        handle = rest.substr(1);
        if (handle.empty()) {
            return Invalid("'" + std::string(first) + "' names no window");
        }
    } else if (words.size() > 1 &&
               (command.request == SaverRequest::Preview || command.request == SaverRequest::ChangePassword)) {
        handle = words[1];
        used = 2;
    }
    if (!handle.empty()) {
        command.window = WindowHandle(handle);
        if (command.window == 0) {
            return Invalid("'" + std::string(handle) + "' is not a window handle");
        }
    }
    // A handle of 0 was refused above, so this catches a /p with no handle at all.
    if (command.request == SaverRequest::Preview && command.window == 0) {
        return Invalid("/p needs the preview window's handle");
    }
    if (words.size() > used) {
        return Invalid("unexpected argument '" + std::string(words[used]) + "'");
    }
    return command;
}
