// The line's error counts on the console: a line for each kind of error that came since it was
// last shown, with the count since start. The loop calls it once a second, so that a noisy line
// costs the console a few lines a second, never a flood.
#pragma once

#include "console.h"
#include "console_line.h"
#include "usart_receive.h"

/// What the console was last shown of each count.
struct usart_error_report {
    unsigned shown[usart_error_kinds];
};

/// Nothing shown yet: every count 0.
constexpr usart_error_report usart_error_report_initial{};

/// Makes `line` the line for `count` errors of `kind`, such as "USART2 overruns: 3\n".
inline void usart_error_line(console_line* line, usart_error kind, unsigned count)
{
    constexpr const char* names[usart_error_kinds] = {"overruns", "framing errors", "noise errors", "parity errors"};
    console_line_start(line);
    console_line_append(line, "USART2 ");
    console_line_append(line, names[static_cast<unsigned>(kind)]);
    console_line_append(line, ": ");
    console_line_append_decimal(line, count);
    console_line_append(line, "\n");
}

/// Queues the line of each count that changed since it was shown. A line the console has no
/// room for stays due, for the next call.
inline void console_put_usart_errors(console* out, usart_error_report* report, const usart_error_counts* counts)
{
    for (unsigned kind = 0; kind < usart_error_kinds; ++kind) {
        const unsigned count = counts->count[kind];
        if (count == report->shown[kind]) {
            continue;
        }
        console_line line;
        usart_error_line(&line, static_cast<usart_error>(kind), count);
        if (console_put_text(out, line.text)) {
            report->shown[kind] = count;
        }
    }
}
