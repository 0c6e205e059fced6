/*
 * Renders the state record as one line of text and shortens it to the terminal's width. The
 * leading carriage return moves the cursor back to the margin and takes no column, so the cut
 * counts from the character after it.
 */
#include "status_line.h"

#include <cstdio>
#include <cstring>

int format_status_line(char* line, std::size_t size, const shared_data& data)
{
    // The line's words ("send", "received", "ticker") and widths are fixed by the manual and the tests.
    const char* const led = data.led_on ? "on" : "off";
    if (data.period_ms < 0) {
        return snprintf(line, size, "\rLED %3s send: '%c' received: '%c', T = %4s ms, ticker = %4d", led, data.sent,
                        data.received, "???", data.ticker);
    }
    return snprintf(line, size, "\rLED %3s send: '%c' received: '%c', T = %4d ms, ticker = %4d", led, data.sent,
                    data.received, data.period_ms, data.ticker);
}

int fit_status_line(char* line, int columns)
{
    const int length = static_cast<int>(std::strlen(line));
    const int start = line[0] == '\r' ? 1 : 0;
    if (columns <= 0 || length - start <= columns) {
        return length;
    }
    // With 40 columns the terminator goes to index 41, inside the existing text because the longer
    // case was ruled in above.
    line[start + columns] = '\0';
    return start + columns;
}
