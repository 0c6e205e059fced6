// The spinner a board turns on its terminal, one step per LED event: its characters and its step,
// for every board that shows one (the simulator on its standard output, the firmware on its
// console), so that both turn it alike. Header-only and plain, for the firmware's freestanding
// build as for the host.
#pragma once

/// The spinner's characters, in the order they come.
constexpr char board_spinner_chars[] = "|/-\\";

/// How many steps make one turn of the spinner.
constexpr unsigned board_spinner_steps = sizeof board_spinner_chars - 1;
static_assert(board_spinner_steps == 4, "a turn is the four characters of the table");

/// The step after `step` (0 to board_spinner_steps - 1): one on, and back to 0 after the last.
constexpr unsigned board_spinner_next(unsigned step)
{
    return (step + 1) % board_spinner_steps;
}

/// The character the spinner shows at `step` (0 to board_spinner_steps - 1).
constexpr char board_spinner_char(unsigned step)
{
    return board_spinner_chars[step % board_spinner_steps];
}
