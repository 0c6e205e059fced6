// The line speeds a board may be set to: every speed Linux names with a B constant from 50 baud
// up, by its number, as the programs' --baud takes it.
#pragma once

#include <cstddef>

#include <termios.h>

/// One standard termios speed.
struct baud_entry {
    unsigned baud;
    speed_t speed;
};

/// The termios speed for `baud`, or false when it is none of the standard ones.
bool baud_speed(unsigned baud, speed_t* speed);

/// Reads the value of --baud, for kvo-link and kvo-check alike: a standard speed, as a number
/// and as its termios constant. False, with the problem written, for anything else.
bool take_baud_value(const char* text, unsigned* baud, speed_t* speed, char* problem, std::size_t size);
