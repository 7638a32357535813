/*
 * Splits an output path into a prefix, an optional frame number field and a suffix, and builds
 * file names from these parts. ParseOutputPattern comes first, since the other two functions rely
 * on its checks. A failed parse can leave the pattern partly filled, so use it only when the
 * returned string is empty.
 */
#include "platform/headless/output_pattern.h"

#include <string>

std::string ParseOutputPattern(std::string_view path, OutputPattern& pattern)
{
    pattern = OutputPattern{};
    if (path.empty()) {
        return "the output path is empty";
    }
    if (path == "-") {
        pattern.standardOutput = true;
        return {};
    }
    const std::size_t percent = path.find('%');
    if (percent == std::string_view::npos) {
        pattern.prefix = std::string(path);
        return {};
    }
    // Searches from the '%' on: shots/%d.png passes, shots%d/a.png does not. OutputFolder can
    // therefore look at the prefix alone.
    if (path.find('/', percent) != std::string_view::npos) {
        return "the %d field must be in the file name, not in a folder name";
    }
    std::size_t at = percent + 1;
    // %d, %Nd or %0Nd, N from 1 to MaxFieldWidth without leading zeros:
    // the forms video tools read the same way.
    if (at < path.size() && path[at] == '0') {
        pattern.zeroPad = true;
        ++at;
        if (at >= path.size() || path[at] < '1' || path[at] > '9') {
            return "a 0 in the %d field must be followed by its width, e.g. %05d";
        }
    }
    int width = 0;
    while (at < path.size() && path[at] >= '0' && path[at] <= '9') {
        width = width * 10 + (path[at] - '0');
        // Checked after each digit, so width never passes 209 and a long run of digits cannot
        // overflow it.
        if (width > MaxFieldWidth) {
            return "the %d field is wider than " + std::to_string(MaxFieldWidth);
        }
        ++at;
    }
    if (at >= path.size() || path[at] != 'd') {
        return "only one integer field (%d, %05d) may follow '%' in the output path";
    }
    pattern.prefix = std::string(path.substr(0, percent));
    pattern.suffix = std::string(path.substr(at + 1));
    if (pattern.suffix.find('%') != std::string::npos) {
        return "the output path may hold only one %d field";
    }
    pattern.hasField = true;
    pattern.fieldWidth = width;
    return {};
}

std::string OutputFileName(const OutputPattern& pattern, unsigned long long frame)
{
    if (!pattern.hasField) {
        return pattern.prefix;
    }
    const std::string digits = std::to_string(frame);
    std::string field;
    // Width 5 and frame 42 give three fill characters, 00042 with zeroPad; a number wider than the
    // field keeps all its digits.
    if (pattern.fieldWidth > static_cast<int>(digits.size())) {
        field.assign(static_cast<std::size_t>(pattern.fieldWidth) - digits.size(), pattern.zeroPad ? '0' : ' ');
    }
    field += digits;
    return pattern.prefix + field + pattern.suffix;
}

std::string OutputFolder(const OutputPattern& pattern)
{
    const std::size_t slash = pattern.prefix.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For /a.png the substr below would give an empty string, not the root.
    if (slash == 0) {
        return "/";
    }
    return pattern.prefix.substr(0, slash);
}
