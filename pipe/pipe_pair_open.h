// The start of a program that plays one side of the pipes and waits for the other in the open of
// its write end (the controller, the simulator): open_pipe_pair with a line said should the wait
// be long (pipe_wait_notice.h), and a refusal said on stderr and turned into the program's exit
// status. kvo-link and kvo-check wait for their partner their own way, after begin_pipe_pair.
#pragma once

#include "pipe_pair.h"

/// Opens the pair (open_pipe_pair), `waiting` armed as the wait notice (arm_wait_notice, after
/// wait_notice_ms) for as long as the open lasts. Returns 0 with the descriptors in `*read_fd`
/// and `*write_fd`; on a refusal, said with report_pipe_fault and `names`, exit_status_no_pipe,
/// with both left as they were.
int open_program_pipes(const char* read_path, const char* write_path, const char* waiting, const pipe_pair_names& names,
                       int* read_fd, int* write_fd);
