#include "pipe_pair.h"

#include "kvo_io_nonblock.h"
#include "pipe_lock.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace {

pipe_fault judge_pair(int read_fd, int write_fd)
{
    struct stat read_end{};
    struct stat write_end{};
    if (fstat(read_fd, &read_end) != 0 || fstat(write_fd, &write_end) != 0) {
        return pipe_fault::none;
    }
    return judge_end_pair(read_end, write_end);
}

pipe_pair refused(pipe_pair ends, pipe_fault fault, const char* path)
{
    if (ends.read_fd != -1) {
        io_close(ends.read_fd);
    }
    if (ends.write_fd != -1) {
        io_close(ends.write_fd);
    }
    return {-1, -1, fault, path};
}

}  // namespace

pipe_pair open_pipe_pair(const char* read_path, const char* write_path)
{
    pipe_fault read_fault = pipe_fault::none;
    pipe_fault write_fault = pipe_fault::none;
    const int read_fd = open_read_end(read_path, &read_fault);
    const int write_fd = open_write_end(write_path, &write_fault);
    return judge_pipe_pair(read_fd, read_fault, read_path, write_fd, write_fault, write_path);
}

pipe_pair judge_pipe_pair(int read_fd, pipe_fault read_fault, const char* read_path, int write_fd,
                          pipe_fault write_fault, const char* write_path)
{
    const pipe_pair ends{read_fd, write_fd, pipe_fault::none, nullptr};
    if (read_fault != pipe_fault::none) {
        return refused(ends, read_fault, read_path);
    }
    if (write_fault != pipe_fault::none) {
        return refused(ends, write_fault, write_path);
    }
    const pipe_fault pair_fault = judge_pair(ends.read_fd, ends.write_fd);
    if (pair_fault != pipe_fault::none) {
        return refused(ends, pair_fault, write_path);
    }
    // A file that cannot be locked at all (a device whose driver refuses flock) is used unlocked:
    // only a lock that somebody else holds refuses the pipe.
    if (lock_pipe_end(ends.read_fd) != 0 && errno == EWOULDBLOCK) {
        return refused(ends, pipe_fault::held, read_path);
    }
    return ends;
}

void report_pipe_fault(const char* path, pipe_fault fault)
{
    fprintf(stderr, "Cannot open named pipe port %s\n", path);
    const char* const reason = pipe_fault_reason(fault);
    if (reason != nullptr) {
        fprintf(stderr, "%s\n", reason);
    }
}
