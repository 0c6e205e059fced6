// A terminal's settings, compared field by field.
#pragma once

#include <string>

#include <termios.h>

namespace kvo_test {

// The settings of the terminal on `fd` (tcgetattr); throws when `fd` is not a terminal.
termios terminal_settings(int fd);

// The settings a new pseudo-terminal starts with, the terminal driver's defaults (cooked,
// echoing): what a program's terminal had before it started (read from the program's own pty,
// they might already be raw). Throws when openpty or tcgetattr fails.
termios new_pty_settings();

// "" when the two settings are the same, otherwise the fields that differ.
std::string terminal_settings_difference(const termios& expected, const termios& actual);

}  // namespace kvo_test
