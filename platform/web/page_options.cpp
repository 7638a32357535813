/*
 * Turns the text of the page's frames parameter into a frame count, or into a message for the
 * user.
 */
#include "platform/web/page_options.h"

#include <cstdint>

bool ParsePageOptions(const char* framesParam, PageOptions& options, std::string& error)
{
    // Reset first, so an absent or refused value leaves frames at 0.
    options = PageOptions{};
    if (framesParam == nullptr) {
        return true;
    }
    const std::string text = framesParam;
    std::int64_t value = 0;
    bool digits = !text.empty() && text.size() <= 10;
    for (char c : text) {
        if (c < '0' || c > '9') {
            digits = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (!digits || value < 1 || value > MaxFrames) {
        // Quotes at most 40 characters, which keeps the message short.
        error = "frames=" + text.substr(0, 40) + " is not a frame count: give a whole number from 1 to " +
                std::to_string(MaxFrames) + ", e.g. ?frames=100";
        return false;
    }
    options.frames = static_cast<int>(value);
    return true;
}
