// One 10 ms pass of the firmware's loop on the shared board rules: the I/O-free part, so that the
// host can run exactly what the board runs.
#pragma once

#include "board_rules.h"

struct board_pass_output {
    char reply;  // the reply to send first, or 0 when no command came in this pass
    char event;  // the LED event to send after it ('o' or 'x'), or 0 when the pass sends none
    board_message message;  // what the command makes the board say on its own terminal, if it has one
};

// Runs one pass: the command byte, if one came (`has_command`), then the timer. A board has no
// process to end, so a 'b' makes it stop blinking at the end of the pass and serve on.
board_pass_output board_pass(board_state* state, int* elapsed_ms, bool has_command, unsigned char command);
