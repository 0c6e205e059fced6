// The board's rules: what one command byte and one 10 ms pass do to its state. Pure logic with no
// I/O, so that every board built on it (the simulator, a firmware) answers byte for byte alike.
// The state record's fields are fixed by design, its two pipe descriptors included: the simulator
// keeps its pipe ends in `fd_in` and `fd_out`; the firmware, which talks over a serial port, leaves
// them unused at -1.
#pragma once

#include "kvo_protocol.h"

struct board_state {
    bool quit;      // set by 'b'; no further pass runs
    int fd_in;      // command pipe, read end
    int fd_out;     // reply pipe, write end
    int period_ms;  // blink period, set by '1' to '5'
    bool blinking;  // whether the LED toggles when the timer runs out
    char reply;     // reply to the command being handled
    bool led;       // the next LED event is 'x' when true, 'o' when false
};

constexpr board_state board_state_initial{false, -1, -1, 10, false, 0, false};

// Indexed by the command byte minus command_blink_first. A plain array: the firmware is built freestanding, where
// the library's <array> does not exist.
constexpr int blink_periods_ms[]{50, 100, 200, 500, 1000};
static_assert(sizeof blink_periods_ms / sizeof blink_periods_ms[0] == command_blink_last - command_blink_first + 1);

// The length of one pass of the board's loop; the timer counts in these.
constexpr int board_pass_ms = 10;

// What a command makes the board say on its own terminal, if it has one.
enum class board_message : unsigned char { none, bye, stop_e, hello, stop_s };

/// The text a message puts on a board's terminal (the simulator's, the firmware's console), or
/// nullptr for none.
constexpr const char* board_message_text(board_message message)
{
    switch (message) {
    case board_message::bye:
        return "bye\n";
    case board_message::stop_e:
        return "stop-e\n";
    case board_message::hello:
        return "hello\n";
    case board_message::stop_s:
        return "stop-s\n";
    case board_message::none:
        break;
    }
    return nullptr;
}

// Handles one command byte: changes `state`, sets `state->reply` and returns the message the
// command earns. The reply is then written before anything else of the pass.
board_message board_handle_command(board_state* state, unsigned char byte);

// Ends one pass: adds a pass to `*elapsed_ms` and, when the timer runs out, restarts it. Returns
// the LED event to send ('o' or 'x'), or 0 when the pass sends none.
char board_timer_step(board_state* state, int* elapsed_ms);
