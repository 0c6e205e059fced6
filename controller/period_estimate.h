// The blink period derived from the LED-on events of one five-second window: what the alarm thread
// sets every window.
#pragma once

constexpr int estimate_window_ms = 5000;

// One 'x' comes every two periods, so the period is the window over twice the count; -1 when
// nothing was counted. Truncated toward zero: more than 2500 events give 0.
constexpr int estimate_period_ms(int ticker)
{
    return ticker > 0 ? estimate_window_ms / (2 * ticker) : -1;
}
