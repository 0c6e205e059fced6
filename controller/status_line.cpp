#include "status_line.h"

#include <cstdio>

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
