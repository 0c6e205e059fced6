// The kvo-link program: joins a board on a serial line to a controller's two named pipes, so
// that the controller drives the real board as it drives the simulator. Exit status: 0 after
// SIGINT or SIGTERM (or --help, --version), 1 when a record file was cut short on the way, 2 for a
// bad command line, a device that is no terminal or a record file that cannot be made, 100
// (exit_status_no_pipe) when a pipe cannot be opened; the other stop signals end it by themselves
// once it has put everything back (link_signals.h).

#include "board_presence.h"
#include "kvo_exit_status.h"
#include "kvo_version.h"
#include "link_loop.h"
#include "link_pipes.h"
#include "link_signals.h"
#include "pipe_standard_descriptors.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    link_options options;
    char problem[256];
    switch (parse_link_options(argc, argv, &options, problem, sizeof problem)) {
    case link_request::help:
        print_link_usage(stdout);
        return 0;
    case link_request::version:
        printf("kvo-link %s\n", KVO_VERSION);
        return 0;
    case link_request::usage_error:
        fprintf(stderr, "kvo-link: %s\n", problem);
        print_link_usage(stderr);
        return exit_status_usage;
    case link_request::bad_baud:
        fprintf(stderr, "kvo-link: %s\n", problem);
        return exit_status_usage;
    case link_request::run:
        break;
    }
    // Before any open: a pipe or the device on descriptor 1 or 2 would take the link's messages
    // as bytes of the protocol.
    open_standard_descriptors();

    link_recording record;
    if (record_open(&record, options.trace_path, options.vcd_path) != 0) {
        record_close(&record);
        return exit_status_usage;
    }
    link_state state;
    state.options = &options;
    state.record = &record;
    state.wake = link_signals_install();
    // The device first: a mistyped one is refused before the link waits for a controller.
    int status = board_start(&state);
    if (status == 0) {
        record_vcd_start(&record, state.port.fd >= 0);
        status = link_pipes_open(&state);
        if (status == 0 && state.command_in >= 0 && state.reply_out >= 0) {
            status = link_run(&state);
        }
    }
    board_stop(&state);
    link_pipes_close(&state);
    record_close(&record);
    return link_signals_end(status == 0 && record_cut(&record) ? exit_status_record_cut : status);
}
