// Runs the board's pass the way the simulator's loop does: per pass at most one command byte, its
// reply, then the timer, with the spinner turned on every LED event, to the pass of a 'b'. Checks
// what must hold whatever the controller sends and however long it stays quiet.
#include "fuzz_check.h"

#include "board_pass.h"
#include "kvo_protocol.h"
#include "spinner.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

bool is_table_period(int period_ms)
{
    for (const int period : blink_periods_ms) {
        if (period == period_ms) {
            return true;
        }
    }
    return false;
}

bool is_blink_command(unsigned char byte)
{
    return byte >= command_blink_first && byte <= command_blink_last;
}

char expected_reply(unsigned char byte)
{
    if (byte == command_bye) {
        return reply_bye;
    }
    if (byte == command_hello) {
        return reply_hello;
    }
    if (is_blink_command(byte) || byte == command_stop_e || byte == command_stop_s) {
        return reply_ack;
    }
    return reply_unknown;
}

struct board_run {
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    long events = 0;
    bool blinking = false;  // the model's: on after '1'-'5', off after 'e' and 's'
};

void timer_step(board_run& run)
{
    const char event = board_pass_timer(&run.state, &run.elapsed_ms, board_bye::end);
    FUZZ_CHECK(run.elapsed_ms >= 0 && run.elapsed_ms < run.state.period_ms);
    if (event == 0) {
        return;
    }
    FUZZ_CHECK(run.blinking);
    // Events alternate from the first 'o' on, across stops and period changes.
    FUZZ_CHECK(event == (run.events % 2 == 0 ? event_led_off : event_led_on));
    ++run.events;
    show_spinner();
    FUZZ_CHECK(spinner_index < 4 && spinner_index == run.events % 4);
}

void check_state(const board_run& run)
{
    FUZZ_CHECK(run.state.period_ms == board_state_initial.period_ms || is_table_period(run.state.period_ms));
    FUZZ_CHECK(run.state.blinking == run.blinking);
    FUZZ_CHECK(run.state.led == (run.events % 2 == 1));
    FUZZ_CHECK(run.state.fd_in == -1 && run.state.fd_out == -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The spinner draws on stdout; the fuzzer reports on stderr.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    return 0;
}

// Input: pairs of bytes: the number of quiet passes, then the command byte of the next pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    spinner_index = 0;
    board_run run;
    for (std::size_t i = 0; i + 1 < size && !run.state.quit; i += 2) {
        for (int pass = 0; pass < input[i]; ++pass) {
            timer_step(run);
            check_state(run);
        }
        const unsigned char byte = input[i + 1];
        const board_state before = run.state;
        const board_pass_output out = board_pass_command(&run.state, true, byte);
        const board_message message = out.message;
        const char reply = out.reply;
        FUZZ_CHECK(reply == run.state.reply && out.event == 0);
        FUZZ_CHECK(reply == reply_ack || reply == reply_bye || reply == reply_unknown || reply == reply_hello);
        FUZZ_CHECK(reply == expected_reply(byte));
        FUZZ_CHECK(run.state.quit == (byte == command_bye));
        FUZZ_CHECK((message == board_message::none) == (reply == reply_unknown || is_blink_command(byte)));
        if (is_blink_command(byte)) {
            run.blinking = true;
            FUZZ_CHECK(run.state.period_ms == blink_periods_ms[byte - command_blink_first]);
        } else {
            if (byte == command_stop_e || byte == command_stop_s) {
                run.blinking = false;
            }
            FUZZ_CHECK(run.state.period_ms == before.period_ms);
        }
        FUZZ_CHECK(run.state.led == before.led);
        // The rest of the pass runs also after 'b'.
        timer_step(run);
        check_state(run);
    }
    return 0;
}
