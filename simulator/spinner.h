// The simulator's four-character spinner, one step per LED toggle.
#pragma once

#include <cstdint>

extern const char spinner_chars[5];  // "|/-\\"
extern std::uint8_t spinner_index;   // always 0-3 between calls

// Draws the current character in place at the start of the line, flushes, and steps on.
void show_spinner();
