// The kvo-link program: joins a board on a serial line to a controller's two named pipes, so
// that the controller drives the real board as it drives the simulator. Exit status: 0 after
// SIGINT or SIGTERM (or --help, --version), 1 when a record file was cut short on the way, 2 for a
// bad command line, a device that is no terminal or a record file that cannot be made, 100
// (exit_status_no_pipe) when a pipe cannot be opened; the other stop signals end it by themselves
// once it has put everything back (link_stop_signals below).

#include "board_presence.h"
#include "command_line.h"
#include "kvo_exit_status.h"
#include "link_loop.h"
#include "link_options.h"
#include "link_pipes.h"
#include "pipe_standard_descriptors.h"
#include "stderr_outlet.h"
#include "stop_signals.h"

#include <array>
#include <csignal>
#include <cstdio>

namespace {

// What stops the link (host/stop_signals.h): every signal of host's ending_signals and the
// real-time ones ends it in order, the line's settings back, the trace and the waveform complete;
// no write of the loop waits, so nothing holds the stop up. SIGINT and SIGTERM are the documented
// ways to stop it, caught whatever their disposition was at the start, and end it with status 0.
// The others end it as they end any program, after the same clean-up; one of them that was ignored
// at the start (SIGHUP under nohup) stays ignored. SIGPIPE is also what the kernel sends the link
// for its own write into a reply pipe that has no reader, and that must not end it: the next
// controller may come. That one is let pass, and the loop takes the write's EPIPE as a byte nobody
// reads; a SIGPIPE sent by another process is a stop.
constexpr std::array<stop_signal, 2> link_stop_signals{{
    // number, always caught, ends with the link's status
    {SIGINT, true, true},
    {SIGTERM, true, true},
}};

// How long the last lines wait for a standard error that takes nothing, at an end that no stop
// signal asked for (a refusal at the start, with its reason).
constexpr int final_lines_wait_ms = 1000;

}  // namespace

int main(int argc, char* argv[])
{
    link_options options;
    char problem[command_problem_capacity];
    switch (parse_link_options(argc, argv, &options, problem, sizeof problem)) {
    case command_request::help:
        print_link_usage(stdout);
        return 0;
    case command_request::version:
        print_version("kvo-link");
        return 0;
    case command_request::usage_error:
        print_usage_error("kvo-link", problem);
        return exit_status_usage;
    case command_request::run:
        break;
    }
    // Before any open: a pipe or the device on descriptor 1 or 2 would take the link's messages
    // as bytes of the protocol.
    open_standard_descriptors();
    // From here no message waits for a reader of standard error (stderr_outlet.h).
    stderr_outlet_open("kvo-link");

    link_recording record;
    if (record_open(&record, options.trace_path, options.vcd_path) != 0) {
        record_close(&record);
        stderr_outlet_close(-1, final_lines_wait_ms);
        return exit_status_usage;
    }
    link_state state;
    state.options = &options;
    state.record = &record;
    state.wake = stop_signals_install(link_stop_signals);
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
    // What still waits for standard error gets a second, or nothing after a stop: a stop is taken
    // at once.
    stderr_outlet_close(state.wake, stop_signal_received() != 0 ? 0 : final_lines_wait_ms);
    return stop_signals_end(status == 0 && record_cut(&record) ? exit_status_record_cut : status);
}
