#include "board_rules.h"

board_message board_handle_command(board_state* state, unsigned char byte)
{
    state->reply = 'a';
    switch (byte) {
    case 'b':
        state->reply = 'b';
        state->quit = true;
        return board_message::bye;
    case 'e':
        state->blinking = false;
        return board_message::stop_e;
    case 'h':
        state->reply = 'h';
        return board_message::hello;
    case 's':
        state->blinking = false;
        return board_message::stop_s;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
        // Neither the timer nor the LED flag restarts: the new period applies from the running
        // count on, and the events keep alternating across a stop.
        state->period_ms = blink_periods_ms[byte - '1'];
        state->blinking = true;
        return board_message::none;
    default:
        state->reply = 'f';
        return board_message::none;
    }
}

char board_timer_step(board_state* state, int* elapsed_ms)
{
    *elapsed_ms += board_pass_ms;
    if (*elapsed_ms < state->period_ms) {
        return 0;
    }
    // The timer runs out and restarts whether or not the LED blinks.
    *elapsed_ms = 0;
    if (!state->blinking) {
        return 0;
    }
    const char event = state->led ? 'x' : 'o';
    state->led = !state->led;
    return event;
}
