#include "vcd_format.h"

#include <cstdio>

namespace {

// Identifier codes: printable, no '$' (which starts a keyword), and no digit, 'x' or 'z' (values)
// first. A byte's bits are its letter and the bit's number: C7 to C0, R7 to R0.
constexpr char id_led = 'L';
constexpr char id_command = 'C';
constexpr char id_reply = 'R';
constexpr char id_board_present = 'P';
constexpr int byte_bits = 8;

int fitted(int length, std::size_t size)
{
    return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}

// Adds a part's length to `*at`; false when the part did not fit (`length` -1).
bool appended(std::size_t* at, int length)
{
    if (length < 0) {
        return false;
    }
    *at += static_cast<std::size_t>(length);
    return true;
}

// The lines of a byte's eight bits, highest first: "0C7\n0C6\n1C5\n...", or "xC7\n..." for unknown.
int format_byte(char* out, std::size_t size, char id, int value)
{
    std::size_t at = 0;
    for (int bit = byte_bits - 1; bit >= 0; --bit) {
        const char shown = value < 0 ? 'x' : (value >> bit) & 1 ? '1' : '0';
        if (!appended(&at, fitted(snprintf(out + at, size - at, "%c%c%d\n", shown, id, bit), size - at))) {
            return -1;
        }
    }
    return static_cast<int>(at);
}

// The declarations of a byte's eight bits, as bits [7] to [0] of one name.
int format_byte_declaration(char* out, std::size_t size, char id, const char* name)
{
    std::size_t at = 0;
    for (int bit = byte_bits - 1; bit >= 0; --bit) {
        if (!appended(&at, fitted(snprintf(out + at, size - at, "$var wire 1 %c%d %s [%d] $end\n", id, bit, name, bit),
                                  size - at))) {
            return -1;
        }
    }
    return static_cast<int>(at);
}

// "1L", "xL" or a byte's eight bit lines, newlines included, at `out`. Returns the length.
int format_value(char* out, std::size_t size, vcd_signal signal, int value)
{
    if (signal == vcd_signal::command || signal == vcd_signal::reply) {
        return format_byte(out, size, signal == vcd_signal::command ? id_command : id_reply, value);
    }
    const char shown = value < 0 ? 'x' : value != 0 ? '1' : '0';
    return fitted(snprintf(out, size, "%c%c\n", shown, signal == vcd_signal::led ? id_led : id_board_present), size);
}

int format_time(char* out, std::size_t size, long long time_us, long long* last_time_us)
{
    if (time_us <= *last_time_us) {
        out[0] = '\0';
        return 0;
    }
    *last_time_us = time_us;
    return fitted(snprintf(out, size, "#%lld\n", time_us), size);
}

}  // namespace

int format_vcd_header(char* out, std::size_t size, const char* version, bool board_present)
{
    // Part after part, each where the last one ended; one that does not fit fails the whole.
    std::size_t at = 0;
    const bool fits =
        appended(&at, fitted(snprintf(out, size,
                                      "$version %s $end\n"
                                      "$timescale 1 us $end\n"
                                      "$scope module kvo_link $end\n"
                                      "$var wire 1 %c led $end\n",
                                      version, id_led),
                             size)) &&
        appended(&at, format_byte_declaration(out + at, size - at, id_command, "command")) &&
        appended(&at, format_byte_declaration(out + at, size - at, id_reply, "reply")) &&
        appended(&at, fitted(snprintf(out + at, size - at,
                                      "$var wire 1 %c board_present $end\n"
                                      "$upscope $end\n"
                                      "$enddefinitions $end\n"
                                      "#0\n"
                                      "$dumpvars\n"
                                      "x%c\n",
                                      id_board_present, id_led),
                             size - at)) &&
        appended(&at, format_byte(out + at, size - at, id_command, -1)) &&
        appended(&at, format_byte(out + at, size - at, id_reply, -1)) &&
        appended(&at, fitted(snprintf(out + at, size - at, "%c%c\n$end\n", board_present ? '1' : '0', id_board_present),
                             size - at));
    return fits ? static_cast<int>(at) : -1;
}

int format_vcd_change(char* out, std::size_t size, long long time_us, long long* last_time_us, vcd_signal signal,
                      int value)
{
    long long last = *last_time_us;
    const int time_length = format_time(out, size, time_us, &last);
    if (time_length < 0) {
        return -1;
    }
    const std::size_t at = static_cast<std::size_t>(time_length);
    const int value_length = format_value(out + at, size - at, signal, value);
    if (value_length < 0) {
        return -1;
    }
    *last_time_us = last;
    return time_length + value_length;
}

int format_vcd_end(char* out, std::size_t size, long long time_us, long long* last_time_us)
{
    return format_time(out, size, time_us, last_time_us);
}
