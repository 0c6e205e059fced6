// The floors: the least a program can do for each hop the benchmark times. One thread and one
// poll each, run in a child on the same kind of pseudo-terminal and FIFOs as the real program,
// opened and used through the programs' own pipe module, so that what the real program takes
// beyond them is its own.
#pragma once

#include <string>

namespace kvo_bench {

// Plays the controller's two hops: a key from the terminal (raw, output processing kept) goes to
// the command pipe, and a byte from the reply pipe is answered with the status line that shows it,
// formatted as the controller formats it and written at once. Opens the reply pipe first, as the
// controller does. Runs until either side goes away.
[[noreturn]] void controller_relay(const std::string& reply_path, const std::string& command_path);

// Plays the board's hop: each command byte is answered at once with the board's reply to it.
[[noreturn]] void board_relay(const std::string& command_path, const std::string& reply_path);

// The floor of the blink timer: `passes` sleeps of 10 ms and nothing else, with the least timer
// slack, as the simulator sleeps. Prints two figures on stdout: the mean overrun of one sleep in
// nanoseconds, and the CPU the loop used in percent of a core.
[[noreturn]] void sleep_loop(int passes);

}  // namespace kvo_bench
