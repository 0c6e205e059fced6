#include "board_rules.h"

board_message board_handle_command(board_state* state, unsigned char byte)
{
    state->reply = reply_ack;
    switch (byte) {
    case command_bye:
        state->reply = reply_bye;
        state->quit = true;
        return board_message::bye;
    case command_stop_e:
        state->blinking = false;
        return board_message::stop_e;
    case command_hello:
        state->reply = reply_hello;
        return board_message::hello;
    case command_stop_s:
        state->blinking = false;
        return board_message::stop_s;
    case command_blink_first:
    case command_blink_first + 1:
    case command_blink_first + 2:
    case command_blink_first + 3:
    case command_blink_last:
        // Neither the timer nor the LED flag restarts: the new period applies from the running
        // count on, and the events keep alternating across a stop.
        state->period_ms = blink_periods_ms[byte - command_blink_first];
        state->blinking = true;
        return board_message::none;
    default:
        state->reply = reply_unknown;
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
    const char event = state->led ? event_led_on : event_led_off;
    state->led = !state->led;
    return event;
}
