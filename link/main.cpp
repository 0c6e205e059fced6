// The kvo-link program: joins a board on a serial line to a controller's two named pipes, so
// that the controller drives the real board as it drives the simulator. Exit status: 0 after
// SIGINT or SIGTERM (or --help, --version), 1 when a record file was cut short on the way, 2 for a
// bad command line, a device that is no terminal or a record file that cannot be made, 100
// (exit_status_no_pipe) when a pipe cannot be opened; the other stop signals end it by themselves
// once it has put everything back (link_signals.h).

#include "board_presence.h"
#include "kvo_exit_status.h"
#include "kvo_io_nonblock.h"
#include "kvo_version.h"
#include "link_loop.h"
#include "link_signals.h"
#include "pipe_pair.h"
#include "pipe_standard_descriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the reply pipe is looked at for a reader while no controller has come.
constexpr int reader_poll_ms = 100;

// Waits until the reply pipe has a reader, or a stop signal. A blocking open would wait for the
// reader as well, but would miss a signal that came just before it. The stop signals are let in
// only inside the wait itself (ppoll), so that one that comes at any other moment is taken there
// at once instead of between a look at the flag and the wait. Returns a write end of its own (so
// that the reader never sees a moment without a writer), -1 when the path cannot be opened so
// (missing, a directory; open_write_end then says why), or -2 when a stop came first.
int wait_for_reader(const char* path, int wake)
{
    sigset_t stops;
    sigset_t before;
    link_stop_signal_set(&stops);
    sigprocmask(SIG_BLOCK, &stops, &before);
    int result = -2;
    while (!link_stop_requested()) {
        result = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (result >= 0 || errno != ENXIO) {
            break;
        }
        result = -2;
        pollfd entry{wake, POLLIN, 0};
        const timespec pause{0, reader_poll_ms * 1000000L};
        ppoll(&entry, 1, &pause, &before);
    }
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return result;
}

void close_if_open(int fd)
{
    if (fd >= 0) {
        io_close(fd);
    }
}

// Opens the pipes as the simulator does: the paths and the command pipe's read end judged, and
// that end locked, before the wait for a controller, so that a pipe the link refuses is reported
// at once; a failure is reported the same way. Returns 0, the exit status of a pipe that cannot be
// opened, or 0 with a pipe at -1 when a stop signal ended the wait for a controller.
int open_pipes(link_state* state)
{
    const link_options& options = *state->options;
    // The same checks and the same lock as a board's: one board per command pipe.
    const pipe_pair begun = begin_pipe_pair(options.command_pipe, options.reply_pipe);
    if (refused_before_write_end(begun)) {
        report_pipe_fault(begun.refused_path, begun.fault);
        return exit_status_no_pipe;
    }
    const int probe = wait_for_reader(options.reply_pipe, state->wake);
    if (probe == -2) {
        close_if_open(begun.read_fd);
        return 0;
    }
    pipe_fault reply_fault = pipe_fault::none;
    const int reply_out = open_write_end(options.reply_pipe, &reply_fault);
    if (probe >= 0) {
        io_close(probe);
    }
    if (link_stop_requested()) {
        close_if_open(begun.read_fd);
        close_if_open(reply_out);
        return 0;
    }
    const pipe_pair ends = finish_pipe_pair(begun, reply_out, reply_fault, options.reply_pipe);
    if (ends.fault != pipe_fault::none) {
        report_pipe_fault(ends.refused_path, ends.fault);
        return exit_status_no_pipe;
    }
    state->command_in = ends.read_fd;
    state->reply_out = ends.write_fd;
    // Once the last controller closes its end, a FIFO's read end reports end of file for ever and
    // poll would never wait: a writer of the link's own keeps it open between controllers.
    struct stat info {};
    if (fstat(state->command_in, &info) == 0 && S_ISFIFO(info.st_mode)) {
        state->command_keep = open(options.command_pipe, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return 0;
}

}  // namespace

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

    link_record record;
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
        record_vcd_start(&record, state.device >= 0);
        status = open_pipes(&state);
        if (status == 0 && state.command_in >= 0 && state.reply_out >= 0) {
            status = link_run(&state);
        }
    }
    board_stop(&state);
    close_if_open(state.command_keep);
    close_if_open(state.command_in);
    close_if_open(state.reply_out);
    record_close(&record);
    return link_signals_end(status == 0 && record_cut(&record) ? exit_status_record_cut : status);
}
