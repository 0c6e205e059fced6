#include "board_pass.h"

board_pass_output board_pass_command(board_state* state, bool has_command, unsigned char command)
{
    board_pass_output out{0, 0, board_message::none};
    if (has_command) {
        out.message = board_handle_command(state, command);
        out.reply = state->reply;
    }
    return out;
}

char board_pass_timer(board_state* state, int* elapsed_ms, board_bye bye)
{
    // The rest of the pass runs after 'b' too: one last LED event may follow it.
    const char event = board_timer_step(state, elapsed_ms);
    if (state->quit && bye == board_bye::serve_on) {
        // Like 'e' and 's' beside it: period, timer and LED flag run on, so the events keep
        // alternating when blinking starts again.
        state->quit = false;
        state->blinking = false;
    }
    return event;
}

board_pass_output board_pass(board_state* state, int* elapsed_ms, bool has_command, unsigned char command,
                             board_bye bye)
{
    board_pass_output out = board_pass_command(state, has_command, command);
    out.event = board_pass_timer(state, elapsed_ms, bye);
    return out;
}
