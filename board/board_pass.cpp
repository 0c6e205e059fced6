#include "board_pass.h"

board_pass_output board_pass(board_state* state, int* elapsed_ms, bool has_command, unsigned char command)
{
    board_pass_output out{0, 0, board_message::none};
    if (has_command) {
        out.message = board_handle_command(state, command);
        out.reply = state->reply;
    }
    // As in the simulator, the rest of the pass runs after 'b': one last LED event may follow it.
    out.event = board_timer_step(state, elapsed_ms);
    if (state->quit) {
        // Like 'e' and 's' beside it: period, timer and LED flag run on, so the events keep
        // alternating when blinking starts again.
        state->quit = false;
        state->blinking = false;
    }
    return out;
}
