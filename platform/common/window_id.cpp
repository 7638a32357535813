/*
 * Reads window ids strictly, with the whole text having to be one number, and writes them back as
 * hex.
 */
#include "platform/common/window_id.h"

#include <charconv>
#include <cstdio>

std::optional<std::uint32_t> ParseWindowId(std::string_view text)
{
    int base = 10;
    // A bare "0x" keeps base 10 and is refused below, as parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t id = 0;
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    // Refuses trailing text ("12a" stops at the a) and overflow (4294967296).
    if (error != std::errc{} || end != text.data() + text.size() || id == 0) {
        return std::nullopt;
    }
    return id;
}

std::string HexWindowId(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}
