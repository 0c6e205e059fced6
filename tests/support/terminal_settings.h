// A terminal's settings, compared field by field.
#pragma once

#include <string>

#include <termios.h>

namespace kvo_test {

// The settings of the terminal on `fd` (tcgetattr); throws when `fd` is not a terminal.
termios terminal_settings(int fd);

// "" when the two settings are the same, otherwise the fields that differ.
std::string terminal_settings_difference(const termios& expected, const termios& actual);

}  // namespace kvo_test
