// The standard speeds by number, and numbers that name none.
#include "baud_rates.h"

#include <gtest/gtest.h>

namespace {

TEST(BaudSpeed, KnowsTheStandardSpeedsOnly)
{
    const struct {
        unsigned baud;
        speed_t speed;
    } known[] = {{50, B50},         {300, B300},         {1200, B1200},       {9600, B9600},      {19200, B19200},
                 {38400, B38400},   {57600, B57600},     {115200, B115200},   {230400, B230400},  {460800, B460800},
                 {921600, B921600}, {1000000, B1000000}, {2000000, B2000000}, {4000000, B4000000}};
    for (const auto& k : known) {
        // B0 is none of the expected constants, so a lookup that returned true without writing
        // *speed would fail the comparison.
        speed_t speed = B0;
        EXPECT_TRUE(baud_speed(k.baud, &speed)) << k.baud;
        EXPECT_EQ(speed, k.speed) << k.baud;
    }
    // 9601 and 4000001 lie one above a listed speed, so rounding to the nearest entry would show
    // here; 0 and 1 lie below the first entry, 50.
    for (const unsigned odd : {0u, 1u, 9601u, 14400u, 28800u, 76800u, 250000u, 4000001u}) {
        speed_t speed = B0;
        EXPECT_FALSE(baud_speed(odd, &speed)) << odd;
    }
}

}  // namespace
