#pragma once

// The time `--idle` waits: a whole number of minutes ("10"), or a whole
// number with its unit ("90s", "5m", "1h"); from 1 second to 24 hours.
// Parsed without touching the session, like the rest of the command line.

#include <optional>
#include <string>
#include <string_view>

inline constexpr unsigned MinIdleSeconds = 1;
inline constexpr unsigned MaxIdleSeconds = 24 * 60 * 60;

// The duration in seconds; nothing for any other text (signs, spaces,
// fractions, other units, out of range).
std::optional<unsigned> ParseIdleDuration(std::string_view text);

// The duration as people read it: "45 s", "5 min", "1 h 30 min", "90 min 5 s".
std::string DescribeIdleDuration(unsigned seconds);
