#include "pipe_pair_open.h"

#include "kvo_exit_status.h"
#include "pipe_wait_notice.h"

#include <climits>
#include <cstdio>

int open_program_pipes(const char* read_path, const char* write_path, const pipe_wait_lines& waiting,
                       const pipe_pair_names& names, int* read_fd, int* write_fd)
{
    pipe_pair ends = begin_pipe_pair(read_path, write_path);
    if (!refused_before_write_end(ends)) {
        // A read end that does not exist is told only after the wait, so the wait says at once
        // what its end will be, and how to make the pipe: the user need not wait for a partner
        // to learn it.
        char missing[4 * PATH_MAX + 512];
        const bool read_end_missing = ends.fault == pipe_fault::missing && ends.write_object >= 0;
        if (read_end_missing) {
            char reason[2 * PATH_MAX + 160];
            format_pipe_fault_reason(reason, sizeof reason, read_path, pipe_fault::missing, names);
            snprintf(missing, sizeof missing, "%s%s\n", waiting.read_end_missing, reason);
        }
        arm_wait_notice(read_end_missing ? missing : waiting.partner_absent, read_end_missing ? 0 : wait_notice_ms);
        pipe_fault write_fault = pipe_fault::none;
        const int write_end = open_begun_write_end(&ends, &write_fault);
        disarm_wait_notice();
        ends = finish_pipe_pair(ends, write_end, write_fault, write_path);
    }
    if (ends.fault != pipe_fault::none) {
        report_pipe_fault(ends.refused_path, ends.fault, names);
        return exit_status_no_pipe;
    }
    *read_fd = ends.read_fd;
    *write_fd = ends.write_fd;
    return 0;
}
