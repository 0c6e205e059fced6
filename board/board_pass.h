// One 10 ms pass of a board's loop on the shared board rules: the I/O-free part, so that the host
// can run exactly what the board runs. The firmware runs a whole pass per tick (board_pass); the
// simulator sleeps between the reply and the timer, so it runs the pass in its two parts
// (board_pass_command, then board_pass_timer).
#pragma once

#include "board_rules.h"

struct board_pass_output {
    char reply;  // the reply to send first, or 0 when no command came in this pass
    char event;  // the LED event to send after it ('o' or 'x'), or 0 when the pass sends none
    board_message message;  // what the command makes the board say on its own terminal, if it has one
};

// What a 'b' leaves at the end of its pass.
enum class board_bye : unsigned char {
    serve_on,  // a board has no process to end: it stops blinking and serves on
    end,       // the simulator ends: `quit` stays set, and no further pass runs
};

/// The first part of a pass: the command byte, if one came (`has_command`). Returns its reply (0
/// when none came) and message, and no event yet.
board_pass_output board_pass_command(board_state* state, bool has_command, unsigned char command);

/// The rest of a pass, after the reply: the timer, then what `bye` says a 'b' of this pass leaves.
/// Returns the LED event to send ('o' or 'x'), or 0 when the pass sends none; one last event may
/// follow a 'b'.
char board_pass_timer(board_state* state, int* elapsed_ms, board_bye bye);

/// One whole pass: board_pass_command, then board_pass_timer.
board_pass_output board_pass(board_state* state, int* elapsed_ms, bool has_command, unsigned char command,
                             board_bye bye);
