/*
 * Turns a --baud number into its termios constant by a linear search of one fixed table, and a
 * number the table lacks into a message for the user. The option reader parses the text first and
 * then asks the lookup, so malformed text and an unlisted speed end in the same refusal. The order
 * of the table is proved while compiling, not at run time.
 */
#include "baud_rates.h"

#include "command_line.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace {

// Every speed Linux names with a B constant from 50 baud up; a board's USB serial port ignores
// the value, a real UART needs one of these.
constexpr std::array<baud_entry, 30> baud_table{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

// Starts at 1 because each entry is compared with the one before it. Equal neighbours fail as
// falling ones do, so 9600 listed twice stops the build.
constexpr bool table_rises()
{
    for (std::size_t i = 1; i < baud_table.size(); ++i) {
        if (baud_table[i].baud <= baud_table[i - 1].baud) {
            return false;
        }
    }
    return true;
}
static_assert(table_rises(), "each speed once, in rising order");

}  // namespace

bool baud_speed(unsigned baud, speed_t* speed)
{
    // *speed is written on a match only: after a miss the caller still has its old value.
    for (const baud_entry& entry : baud_table) {
        if (entry.baud == baud) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

bool take_baud_value(const char* text, unsigned* baud, speed_t* speed, char* problem, std::size_t size)
{
    unsigned value = 0;
    // The lookup runs only once the text has parsed, and *baud is set only after both have
    // succeeded.
    if (!parse_unsigned(text, &value) || !baud_speed(value, speed)) {
        snprintf(problem, size, "--baud %s: not a standard serial speed (such as 9600, 115200 or 921600)", text);
        return false;
    }
    *baud = value;
    return true;
}
