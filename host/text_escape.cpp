/*
 * Turns outside text into printable text in one left-to-right pass. At each position the next
 * character is measured for well-formed UTF-8 and then checked for being printable; it is either
 * copied whole or its first byte alone is escaped, and the pass goes on from the byte after. No
 * state is kept between calls.
 */
#include "text_escape.h"

#include <cstring>

namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character at `c` within `left` bytes, 0 for a byte that
// starts none.
std::size_t utf8_length(const unsigned char* c, std::size_t left)
{
    if (c[0] < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (in(c[0], 0xC2, 0xDF)) {
        return left >= 2 && in(c[1], 0x80, 0xBF) ? 2 : 0;
    }
    if (in(c[0], 0xE0, 0xEF)) {
        // Only the second byte's range varies: after 0xE0 a value below 0xA0 would be overlong,
        // after 0xED one above 0x9F would be a surrogate.
        const unsigned char low = c[0] == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c[0] == 0xED ? 0x9F : 0xBF;
        return left >= 3 && in(c[1], low, high) && in(c[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (in(c[0], 0xF0, 0xF4)) {
        const unsigned char low = c[0] == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c[0] == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && in(c[1], low, high) && in(c[2], 0x80, 0xBF) && in(c[3], 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::size_t shown_character_length(const unsigned char* at, std::size_t left)
{
    if (left == 0) {
        return 0;
    }
    const std::size_t length = utf8_length(at, left);
    const unsigned char* const c = at;
    const bool control = (length == 1 && (c[0] < 0x20 || c[0] == 0x7F)) || (length == 2 && c[0] == 0xC2 && c[1] < 0xA0);
    // The last test covers the planes above the first: F0 9F BF BE is U+1FFFE, its low 16 bits
    // being FFFE.
    const bool noncharacter = (length == 3 && c[0] == 0xEF && c[1] == 0xB7 && in(c[2], 0x90, 0xAF)) ||
                              (length == 3 && c[0] == 0xEF && c[1] == 0xBF && in(c[2], 0xBE, 0xBF)) ||
                              (length == 4 && (c[1] & 0x0F) == 0x0F && c[2] == 0xBF && in(c[3], 0xBE, 0xBF));
    return control || noncharacter ? 0 : length;
}

std::size_t format_shown(char* out, std::size_t size, const unsigned char* text, std::size_t length)
{
    if (size == 0) {
        return 0;
    }
    constexpr char digits[] = "0123456789abcdef";
    std::size_t written = 0;
    for (std::size_t at = 0; at < length;) {
        const std::size_t kept = shown_character_length(text + at, length - at);
        const std::size_t needed = kept == 0 ? 4 : kept;
        // The >= keeps a byte for the NUL: with 2 written, an escape needs size 7, not 6.
        if (written + needed >= size) {
            break;
        }
        if (kept == 0) {
            out[written++] = '\\';
            out[written++] = 'x';
            out[written++] = digits[text[at] >> 4];
            out[written++] = digits[text[at] & 0x0F];
            ++at;
        } else {
            memcpy(out + written, text + at, kept);
            written += kept;
            at += kept;
        }
    }
    out[written] = '\0';
    return written;
}

std::size_t format_shown(char* out, std::size_t size, const char* text)
{
    return format_shown(out, size, reinterpret_cast<const unsigned char*>(text), strlen(text));
}

shown_text shown(const char* text)
{
    shown_text out{};
    format_shown(out.text, sizeof out.text, text);
    return out;
}
