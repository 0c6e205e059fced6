// The two ends a program opens at start, as every program that plays one side opens them: both
// paths judged first, then the read end opened, judged and locked, and only then the write end,
// whose open waits for the far side.
#pragma once

#include "pipe_ends.h"

/// Both descriptors, or the refusal: when `fault` is not `none` both descriptors are -1 (every
/// end that was opened has been closed again) and `refused_path` is the path to report.
struct pipe_pair {
    int read_fd;
    int write_fd;
    pipe_fault fault;
    const char* refused_path;
};

/// begin_pipe_pair, then (unless that refused) open_write_end on `write_path`, whose open waits
/// until the far side reads it, then finish_pipe_pair.
pipe_pair open_pipe_pair(const char* read_path, const char* write_path);

/// The half of open_pipe_pair that never waits, for a program that waits for its write end its
/// own way. Judges both paths as they are named (judge_unopened_path, and judge_end_pair on what
/// they lead to), then opens the read end (at once), judges it on its descriptor and takes its
/// lock (lock_pipe_end). Every refusal comes before the program waits for anybody: a refused
/// program never opens its write end, so it gives nobody a partner, and the read end it closes
/// again changes nothing for a pair that runs, which holds its own. On success `write_fd` is -1
/// and `fault` is `none`.
pipe_pair begin_pipe_pair(const char* read_path, const char* write_path);

/// Whether begin_pipe_pair refused: the program reports it and ends without opening its write
/// end. A read end that could not be opened at all (a missing FIFO) is not refused here: the
/// write end is opened first and the read end is reported after it by finish_pipe_pair, as a
/// missing pipe always was.
bool refused_before_write_end(const pipe_pair& begun);

/// The other half: `write_fd` and `write_fault` as open_write_end gave them after the wait. A read
/// end that begin_pipe_pair could not open is reported first, then the write end's own verdict
/// (which also sees a path swapped during the wait), then the two ends as a pair.
pipe_pair finish_pipe_pair(const pipe_pair& begun, int write_fd, pipe_fault write_fault, const char* write_path);

/// "Cannot open named pipe port %s\n" on stderr, followed by the reason's line when the fault
/// has one (pipe_fault_reason).
void report_pipe_fault(const char* path, pipe_fault fault);
