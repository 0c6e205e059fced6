#include "link_pipes.h"

#include "kvo_exit_status.h"
#include "object_open.h"
#include "pipe_io.h"
#include "pipe_pair.h"
#include "pipe_reader_wait.h"
#include "stop_signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often the reply pipe is looked at for a reader while no controller has come.
constexpr int reader_poll_ms = 100;

void close_if_open(int* fd)
{
    if (*fd >= 0) {
        io_close(*fd);
        *fd = -1;
    }
}

}  // namespace

int link_pipes_open(link_state* state)
{
    const link_options& options = *state->options;
    // The same checks and the same lock as a board's: one board per command pipe.
    const pipe_pair_names names{"kvo-link", options.command_pipe, options.reply_pipe, false};
    pipe_pair begun = begin_pipe_pair(options.command_pipe, options.reply_pipe);
    if (refused_before_write_end(begun)) {
        report_pipe_fault(begun.refused_path, begun.fault, names);
        return exit_status_no_pipe;
    }
    int read_fd = begun.read_fd;
    // Without a deadline: the link waits for a controller for as long as it runs, on the reply
    // pipe as it was judged.
    char judged_reply[object_path_size];
    object_path(judged_reply, begun.write_object);
    int probe = -1;
    if (wait_for_pipe_reader(judged_reply, state->wake, reader_poll_ms, -1, &probe) == reader_wait::stopped) {
        close_if_open(&read_fd);
        close_if_open(&begun.write_object);
        return 0;
    }
    pipe_fault reply_fault = pipe_fault::none;
    int reply_out = open_begun_write_end(&begun, &reply_fault);
    close_if_open(&probe);
    if (stop_signal_received() != 0) {
        close_if_open(&read_fd);
        close_if_open(&reply_out);
        return 0;
    }
    const pipe_pair ends = finish_pipe_pair(begun, reply_out, reply_fault, options.reply_pipe);
    if (ends.fault != pipe_fault::none) {
        report_pipe_fault(ends.refused_path, ends.fault, names);
        return exit_status_no_pipe;
    }
    state->command_in = ends.read_fd;
    state->reply_out = ends.write_fd;
    // Once the last controller closes its end, a FIFO's read end reports end of file for ever and
    // poll would never wait: a writer of the link's own keeps it open between controllers.
    struct stat info {};
    if (fstat(state->command_in, &info) == 0 && S_ISFIFO(info.st_mode)) {
        state->command_keep = open_object(state->command_in, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return 0;
}

void link_pipes_close(link_state* state)
{
    close_if_open(&state->command_keep);
    close_if_open(&state->command_in);
    close_if_open(&state->reply_out);
}
