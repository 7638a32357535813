/*
 * Turns a duration's text into seconds and seconds back into readable text. Parsing takes a unit
 * letter off the end, lets only digits through, and bounds the number both before and after
 * scaling it to seconds.
 */
#include "platform/idle/idle_duration.h"

#include <charconv>

std::optional<unsigned> ParseIdleDuration(std::string_view text)
{
    unsigned unit = 60;   // a plain number is minutes
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 60 * 60;
            break;
        default:
            unit = 0;
            break;
        }
        if (unit != 0) {
            text.remove_suffix(1);
        } else {
            // The unknown character stays in the text, so the digit check below rejects "5x",
            // while "10" passes and becomes 600 seconds.
            unit = 60;
        }
    }
    // Digits only: from_chars alone would take a leading minus sign.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    unsigned long long count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // Bounding the count first keeps the product small: at most 86400 * 3600 = 311040000.
    if (error != std::errc{} || end != text.data() + text.size() || count > MaxIdleSeconds) {
        return std::nullopt;
    }
    const unsigned long long seconds = count * unit;
    if (seconds < MinIdleSeconds || seconds > MaxIdleSeconds) {
        return std::nullopt;
    }
    return static_cast<unsigned>(seconds);
}

std::string DescribeIdleDuration(unsigned seconds)
{
    const unsigned hours = seconds / 3600;
    const unsigned minutes = seconds / 60 % 60;
    const unsigned rest = seconds % 60;
    std::string text;
    const auto add = [&text](unsigned count, const char* unit) {
        if (count != 0) {
            // Zero parts are left out: 5400 gives "1 h 30 min".
            text += (text.empty() ? "" : " ") + std::to_string(count) + " " + unit;
        }
    };
    add(hours, "h");
    add(minutes, "min");
    add(rest, "s");
    return text.empty() ? "0 s" : text;
}
