// A board of the test's own behind a road of the test's, for kvo-check --device: a child that runs
// the shared pass (board/) every 10 ms of its own clock, as a firmware's tick does, on the master
// side of a pseudo-terminal whose slave stands for its serial port. Every byte, each way, is held
// back by half the road's constant delay and by up to half its jitter, never before the byte
// ahead of it, as a USB bridge's frames hold them. Its habits make it a sound board, or one that is
// slow or late by its own fault.
#pragma once

#include "test_support.h"

#include <string>

namespace check_test {

using namespace kvo_test;

/// What lies between the board and kvo-check, the two ways together.
struct pty_road {
    int delay_us = 0;   ///< the constant part, half of it each way
    int jitter_us = 0;  ///< up to this much more on each answer, half of it at most each way
};

/// How the board keeps to the protocol.
struct board_habits {
    int read_every = 1;                ///< passes from one read of a command to the next: 1, as the protocol has it
    bool answers_a_pass_late = false;  ///< each reply written one pass after its command was read
    bool stops_a_pass_late = false;    ///< after 'e' or 's' while blinking, one more LED event in the next pass
    bool led_left_off = false;         ///< the LED off at the start, as a blink before may leave it: an 'x' first
};

/// A running board, ended (killed) with `process`.
struct pty_played_board {
    child_process process;
    std::string device;  ///< the pseudo-terminal's slave, for --device
};

/// Starts the board. Throws when its pseudo-terminal is not said within 10 s.
pty_played_board play_pty_board(const pty_road& road, const board_habits& habits);

}  // namespace check_test
