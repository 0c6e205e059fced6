// The simulator program: plays the board on the far end of the two pipes.
// argv[1] is the command pipe (read), argv[2] the reply pipe (write). Exits with 0 after 'b',
// with exit_status_no_pipe when a pipe cannot be opened.

#include "board_pass.h"
#include "kvo_protocol.h"
#include "pipe_io.h"
#include "pipe_pair_open.h"
#include "pipe_standard_descriptors.h"
#include "simulator_usage.h"
#include "spinner.h"

#include <climits>
#include <csignal>
#include <cstdio>

#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

int main(int argc, char* argv[])
{
    // `--help`, `-h` or `--version` alone: the text, and no pipe opened.
    if (print_requested_info(argc, argv, simulator_usage)) {
        return 0;
    }
    // Before any open: a reply pipe on descriptor 1 or 2 would carry the messages and the spinner
    // to the controller, which would take an 'o' in them for an LED event.
    open_standard_descriptors();
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    const char* const command_path = argc >= 2 ? argv[1] : default_command_pipe;
    const char* const reply_path = argc >= 3 ? argv[2] : default_reply_pipe;

#ifdef __linux__
    // The blink timer counts passes of a 10 ms sleep, so whatever a sleep overruns adds to every
    // period, once per pass. Linux lets a sleep end up to 50 us late by default (the timer slack,
    // which batches wake-ups); with the slack at its least only the wake-up's own delay is left.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    // A controller that ends while the LED blinks must not take the board with it: LED events
    // into a pipe without a reader then just fail, and the next controller gets them again.
    signal(SIGPIPE, SIG_IGN);

    char waiting[2 * PATH_MAX];
    snprintf(waiting, sizeof waiting,
             "Waiting for the controller to read %s: start the controller; Ctrl-C ends the wait\n", reply_path);
    char waiting_in_vain[3 * PATH_MAX];
    snprintf(waiting_in_vain, sizeof waiting_in_vain,
             "Waiting for the controller to read %s, but the command pipe %s does not exist: a controller that comes "
             "ends the simulator; Ctrl-C ends the wait\n",
             reply_path, command_path);
    const int open_status = open_program_pipes(command_path, reply_path, {waiting, waiting_in_vain},
                                               {"simulator", command_path, reply_path, true}, &state.fd_in,
                                               &state.fd_out);
    if (open_status != 0) {
        return open_status;
    }

    while (!state.quit) {
        unsigned char byte = 0;
        const bool has_command = io_getc_timeout(state.fd_in, 0, &byte) == 1;
        const board_pass_output out = board_pass_command(&state, has_command, byte);
        if (out.reply != 0) {
            const char* const text = board_message_text(out.message);
            if (text != nullptr) {
                // Flushed at once, so that a log file shows it as it happens.
                fputs(text, stdout);
                fflush(stdout);
            }
            io_putc(state.fd_out, out.reply);
        }
        // Paced by its own sleep, between the reply and the timer, where the firmware's passes are paced by SysTick.
        usleep(board_pass_ms * 1000);
        // Ends after the pass of a 'b', where the firmware stops blinking and serves on.
        const char event = board_pass_timer(&state, &elapsed_ms, board_bye::end);
        if (event != 0) {
            show_spinner();
            io_putc(state.fd_out, event);
        }
    }

    fprintf(stderr, "quit\n");
    io_close(state.fd_in);
    io_close(state.fd_out);
    return 0;
}
