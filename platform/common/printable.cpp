/*
 * Makes text fit for a terminal in one pass from left to right. Plain ASCII is copied, a backslash
 * is doubled, a well-formed UTF-8 sequence is copied whole, and whatever is left becomes \xNN one
 * byte at a time. Complain sends its message through the same pass before printing it.
 */
#include "platform/common/printable.h"

#include <cstdio>

namespace {

void AppendEscaped(std::string& out, unsigned char byte)
{
    static constexpr char Digits[] = "0123456789abcdef";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at `at` whose code point is
// not a control character (C1 controls, U+0080 to U+009F, are controls to a
// terminal too); 0 if there is none.
std::size_t PrintableSequence(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
    // them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past the end of the view on a cut-off
    // sequence.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || code < 0xA0) {
        return 0;
    }
    return length;
}

}  // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Doubled so that a typed \x1b (shown as \\x1b) can be told from an escaped control byte.
        if (byte == '\\') {
            out += "\\\\";
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = byte >= 0x80 ? PrintableSequence(text, i) : 0; length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only this byte is consumed, so the next one is judged afresh: E2 41 comes out as
            // \xe2A.
            AppendEscaped(out, byte);
            ++i;
        }
    }
    return out;
}

void Complain(std::string_view message)
{
    const std::string line = "dominoes: " + Printable(message) + "\n";
    std::fputs(line.c_str(), stderr);
}
