#include "pipe_pair_open.h"

#include "kvo_exit_status.h"
#include "pipe_wait_notice.h"

int open_program_pipes(const char* read_path, const char* write_path, const char* waiting, const pipe_pair_names& names,
                       int* read_fd, int* write_fd)
{
    arm_wait_notice(waiting, wait_notice_ms);
    const pipe_pair ends = open_pipe_pair(read_path, write_path);
    disarm_wait_notice();
    if (ends.fault != pipe_fault::none) {
        report_pipe_fault(ends.refused_path, ends.fault, names);
        return exit_status_no_pipe;
    }
    *read_fd = ends.read_fd;
    *write_fd = ends.write_fd;
    return 0;
}
