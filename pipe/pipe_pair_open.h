// The start of a program that plays one side of the pipes and waits for the other in the open of
// its write end (the controller, the simulator): open_pipe_pair's two halves with a line said while
// the wait lasts (pipe_wait_notice.h), and a refusal said on stderr and turned into the program's
// exit status. kvo-link and kvo-check wait for their partner their own way, after begin_pipe_pair.
#pragma once

#include "pipe_pair.h"

/// What a program says on its terminal while it waits for its partner, each line with its newline.
struct pipe_wait_lines {
    /// Said once the wait has lasted wait_notice_ms.
    const char* partner_absent;
    /// Said at once in its place when the read end does not exist: the partner that comes then
    /// only ends the program (the read end is told after the write end's open, as a missing pipe
    /// always was). Followed by the line that says how to make the pipes
    /// (format_pipe_fault_reason).
    const char* read_end_missing;
};

/// Opens the pair (begin_pipe_pair, open_begun_write_end, finish_pipe_pair), one of `waiting`'s
/// lines armed as the wait notice (arm_wait_notice) for as long as the write end's open lasts.
/// Returns 0 with the descriptors in `*read_fd` and `*write_fd`; on a refusal, said with
/// report_pipe_fault and `names`, exit_status_no_pipe, with both left as they were.
int open_program_pipes(const char* read_path, const char* write_path, const pipe_wait_lines& waiting,
                       const pipe_pair_names& names, int* read_fd, int* write_fd);
