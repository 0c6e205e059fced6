#include "check_duration.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckDuration, TakesWholeUnitsInFallingOrder)
{
    struct row {
        const char* text;
        bool taken;
        long long seconds;
    };
    const row rows[] = {
        {"90s", true, 90},   {"10m", true, 600},         {"8h", true, 8 * 3600}, {"1h30m", true, 5400},
        {"2m5s", true, 125}, {"168h", true, 168 * 3600}, {"1s", true, 1},        {"169h", false, 0},  // beyond a week
        {"0s", false, 0},                                 // shorter than a second
        {"90", false, 0},                                 // no unit
        {"s", false, 0},                                  // no digits
        {"1.5h", false, 0},                               // no fraction
        {"-5m", false, 0},                                // no sign
        {"5m1h", false, 0},                               // out of order
        {"5m5m", false, 0},                               // a unit twice
        {"5 m", false, 0},                                // no space
        {"", false, 0},      {"99999999999s", false, 0},  // too many digits to add up
        {"10d", false, 0},
    };
    for (const row& r : rows) {
        long long us = -1;
        EXPECT_EQ(parse_duration(r.text, &us), r.taken) << r.text;
        if (r.taken) {
            EXPECT_EQ(us, r.seconds * 1'000'000) << r.text;
        } else {
            EXPECT_EQ(us, -1) << r.text << ": nothing written";
        }
    }
}

}  // namespace
