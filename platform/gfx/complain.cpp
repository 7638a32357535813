/*
 * Formats a printf-style message in two passes, one to measure and one to write, and passes it on
 * marked "gfx: ".
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/common/printable.h"
#include "platform/gfx/internal.h"

namespace gfx {

void Complain(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // Measuring uses up `arguments`, so writing needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string line = "gfx: ";
    if (length > 0) {
        const std::size_t start = line.size();
        // One byte more for vsnprintf's null, dropped afterwards: "abc" adds 4, then loses 1.
        line.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        line.pop_back();
    }
    va_end(again);
    ::Complain(line);
}

}  // namespace gfx
