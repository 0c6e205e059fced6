#include "vcd_format.h"

#include <cstdio>

namespace {

// Identifier codes: printable, no '$' (which starts a keyword) and no digit, 'x' or 'z' (values).
constexpr char id_led = 'L';
constexpr char id_command = 'C';
constexpr char id_reply = 'R';
constexpr char id_board_present = 'P';

int fitted(int length, std::size_t size)
{
    return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}

// "1L", "xL" or "b00110011 C", newline included, at `out`. Returns the length.
int format_value(char* out, std::size_t size, vcd_signal signal, int value)
{
    if (signal == vcd_signal::command || signal == vcd_signal::reply) {
        char bits[9] = "xxxxxxxx";
        for (int bit = 0; bit < 8 && value >= 0; ++bit) {
            bits[7 - bit] = (value >> bit) & 1 ? '1' : '0';
        }
        return fitted(snprintf(out, size, "b%s %c\n", bits, signal == vcd_signal::command ? id_command : id_reply),
                      size);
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
    const int length = snprintf(out, size,
                                "$version %s $end\n"
                                "$timescale 1 us $end\n"
                                "$scope module kvo_link $end\n"
                                "$var wire 1 %c led $end\n"
                                "$var wire 8 %c command $end\n"
                                "$var wire 8 %c reply $end\n"
                                "$var wire 1 %c board_present $end\n"
                                "$upscope $end\n"
                                "$enddefinitions $end\n"
                                "#0\n"
                                "$dumpvars\n"
                                "x%c\n"
                                "bxxxxxxxx %c\n"
                                "bxxxxxxxx %c\n"
                                "%c%c\n"
                                "$end\n",
                                version, id_led, id_command, id_reply, id_board_present, id_led, id_command, id_reply,
                                board_present ? '1' : '0', id_board_present);
    return fitted(length, size);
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
