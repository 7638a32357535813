#pragma once

// X window ids as the options and XSCREENSAVER_WINDOW give them, and as
// messages show them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal or 0x-hex, 1 to 2^32-1, nothing else.
std::optional<std::uint32_t> ParseWindowId(std::string_view text);
// A window id as messages show it: 0x-hex, as X's own tools print it.
std::string HexWindowId(unsigned long id);
