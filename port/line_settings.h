// The serial line as kvo-link and kvo-check set it: raw bytes both ways, 8 data bits, no parity,
// one stop bit, no flow control of either kind, no echo, and a read that returns with the first
// byte.
#pragma once

#include <termios.h>

/// `before` with every change made to the line, at `speed` both ways. Pure, so that each flag is
/// tested without a terminal.
termios line_raw_settings(const termios& before, speed_t speed);

/// Saves the settings of the terminal on `fd` in `saved`, then sets line_raw_settings of them.
/// Returns 0, or -1 with errno when either call fails (`saved` is then unusable when the first did).
int line_set(int fd, speed_t speed, termios* saved);

/// Puts `saved` back at once. Returns tcsetattr's result; a device that has gone away fails, and
/// that changes nothing for the caller.
int line_restore(int fd, const termios* saved);
