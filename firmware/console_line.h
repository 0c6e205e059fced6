// One line of the console's own texts, built in place: no library formatting in a freestanding
// image. What does not fit is cut off, never written past the end.
#pragma once

#include <stdint.h>

/// The longest line, its closing '\0' included.
constexpr unsigned console_line_size = 48;

/// A line being built.
struct console_line {
    char text[console_line_size];  // ends in '\0' once started
    unsigned length;
};

/// Makes `line` empty. Only its first byte is written: clearing it all would call memset, which a
/// freestanding image lacks.
inline void console_line_start(console_line* line)
{
    line->length = 0;
    line->text[0] = '\0';
}

/// Appends `text`, or as much of it as fits.
inline void console_line_append(console_line* line, const char* text)
{
    for (unsigned i = 0; text[i] != '\0' && line->length + 1 < console_line_size; ++i) {
        line->text[line->length] = text[i];
        line->length += 1;
    }
    line->text[line->length] = '\0';
}

/// Appends `value` in decimal.
inline void console_line_append_decimal(console_line* line, uint32_t value)
{
    char digits[11] = {};
    unsigned start = sizeof digits - 1;
    do {
        --start;
        digits[start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    console_line_append(line, digits + start);
}

/// Appends `value` as 0x and eight hexadecimal digits, as an address is read in a debugger.
inline void console_line_append_hex(console_line* line, uint32_t value)
{
    char digits[11] = {'0', 'x'};
    for (unsigned i = 0; i < 8; ++i) {
        digits[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xfu];
    }
    console_line_append(line, digits);
}
