// The two ends a program opens at start, as every program that plays one side opens them: both
// ends reached and judged first (reach_pipe_end), then the read end opened, judged and locked, and
// only then the write end, whose open waits for the far side on the very FIFO that was judged.
#pragma once

#include "pipe_ends.h"

#include <cstddef>

/// Both descriptors, or the refusal: when `fault` is not `none` both descriptors are -1 (every
/// end that was opened has been closed again) and `refused_path` is the path to report.
struct pipe_pair {
    int read_fd;
    int write_fd;
    pipe_fault fault;
    const char* refused_path;
    /// Between begin_pipe_pair and open_begun_write_end: the write end as it was judged (O_PATH),
    /// or -1 when it could not be reached, and then why in `write_fault`.
    int write_object = -1;
    pipe_fault write_fault = pipe_fault::none;
};

/// begin_pipe_pair, then (unless that refused) open_begun_write_end, whose open waits until the
/// far side reads the write end, then finish_pipe_pair.
pipe_pair open_pipe_pair(const char* read_path, const char* write_path);

/// The half of open_pipe_pair that never waits, for a program that waits for its write end its
/// own way. Reaches and judges both ends (reach_pipe_end, and judge_end_pair on what they are),
/// then opens the read end (at once) from what was judged and takes its lock (lock_pipe_end).
/// Every refusal comes before the program waits for anybody: a refused program never opens its
/// write end, so it gives nobody a partner, and the read end it closes again changes nothing for a
/// pair that runs, which holds its own. On success `write_fd` is -1, `fault` is `none` and
/// `write_object` the judged write end (or -1 with `write_fault` for one that is missing).
pipe_pair begin_pipe_pair(const char* read_path, const char* write_path);

/// Whether begin_pipe_pair refused: the program reports it and ends without opening its write
/// end. A read end that could not be opened at all (a missing FIFO) is not refused here: the
/// write end is opened first and the read end is reported after it by finish_pipe_pair, as a
/// missing pipe always was.
bool refused_before_write_end(const pipe_pair& begun);

/// Opens the write end that begin_pipe_pair judged (open_reached_end: waits until the FIFO has a
/// reader) and closes `write_object`. Returns the descriptor, or -1 with the reason in `*fault`.
int open_begun_write_end(pipe_pair* begun, pipe_fault* fault);

/// The other half: `write_fd` and `write_fault` as open_begun_write_end gave them. A read end that
/// begin_pipe_pair could not open is reported first, then the write end's own fault, then the two
/// ends as a pair.
pipe_pair finish_pipe_pair(const pipe_pair& begun, int write_fd, pipe_fault write_fault, const char* write_path);

/// The program and its two pipes, for the lines that tell more than the fault: how to make a
/// missing pipe, and that the controller and the simulator take their arguments as paths.
struct pipe_pair_names {
    const char* program;
    const char* command_path;
    const char* reply_path;
    bool arguments_are_paths;  ///< no options but --help and --version (controller, simulator)
};

/// The line that follows "Cannot open named pipe port PATH\n" for `fault` at `path`, without its
/// newline, into `text` (truncated to `size`): pipe_fault_reason's, or for a missing pipe how to
/// make both (or, for a path that begins with '-' and a program whose arguments are paths, which
/// options there are). "" when there is none. Returns its length as snprintf does.
int format_pipe_fault_reason(char* text, std::size_t size, const char* path, pipe_fault fault,
                             const pipe_pair_names& names);

/// "Cannot open named pipe port %s\n" on stderr, followed by the reason's line when the fault
/// has one (format_pipe_fault_reason).
void report_pipe_fault(const char* path, pipe_fault fault, const pipe_pair_names& names);
