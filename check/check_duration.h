// A duration as the command line gives one: whole digits and a unit, "90s", "10m", "8h", or
// several of them in falling order, "1h30m". No sign, fraction, exponent or space.
#pragma once

/// The longest duration taken: a week, beyond which a run's record would not be looked at.
constexpr long long duration_most_us = 7LL * 24 * 3600 * 1'000'000;

/// `text` as a duration, at least a second and at most duration_most_us; false for anything else.
bool parse_duration(const char* text, long long* us);
