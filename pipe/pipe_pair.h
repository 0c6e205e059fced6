// The two ends a program opens at start, as both programs (and any other that plays one side)
// open them: the read end first, the write end second, then the checks and the read end's lock.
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

/// Opens `read_path` (at once) and then `write_path` (the open waits until the far side reads
/// it), and only then judges them, in this order: the read end, the write end, the two as a pair,
/// and last the read end's lock (lock_pipe_end). Judging after both opens keeps a refused program
/// harmless to a pair that runs: it reads nothing, writes nothing, and the ends it closes are
/// ends that the running programs hold open as well.
pipe_pair open_pipe_pair(const char* read_path, const char* write_path);

/// The judging half of open_pipe_pair, for a program that opens its two ends its own way: the
/// results of open_read_end and open_write_end (descriptor and fault) go in, the pair or the
/// refusal comes out as from open_pipe_pair.
pipe_pair judge_pipe_pair(int read_fd, pipe_fault read_fault, const char* read_path, int write_fd,
                          pipe_fault write_fault, const char* write_path);

/// "Cannot open named pipe port %s\n" on stderr, followed by the reason's line when the fault
/// has one (pipe_fault_reason).
void report_pipe_fault(const char* path, pipe_fault fault);
