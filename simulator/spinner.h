// The simulator's spinner on its terminal, one step per LED toggle. The characters and the step
// are the board's (board_spinner.h), the same as the firmware's console shows; here is only where
// the simulator keeps its step and the write that shows it.
#pragma once

#include "board_spinner.h"

#include <cstdint>

/// The board's spinner characters, "|/-\\", under the simulator's name for them.
inline constexpr const auto& spinner_chars = board_spinner_chars;

/// The step the next call shows: 0 at start, always 0-3 between calls.
extern std::uint8_t spinner_index;

/// Draws the current character in place at the start of the line, flushes, and steps on.
void show_spinner();
