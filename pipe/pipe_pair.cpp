#include "pipe_pair.h"

#include "pipe_io.h"
#include "pipe_lock.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What lstat and stat say about a path before it is opened.
struct path_look {
    struct stat named;
    struct stat target;
    bool named_found;
    bool target_found;
};

path_look look_at(const char* path)
{
    path_look look{};
    look.named_found = lstat(path, &look.named) == 0;
    look.target_found = look.named_found && stat(path, &look.target) == 0;
    return look;
}

pipe_fault judge_look(const path_look& look, pipe_end_kind kind)
{
    return judge_unopened_path(look.named_found ? &look.named : nullptr, look.target_found ? &look.target : nullptr,
                               kind, geteuid());
}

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
    const pipe_pair begun = begin_pipe_pair(read_path, write_path);
    if (refused_before_write_end(begun)) {
        return begun;
    }
    pipe_fault write_fault = pipe_fault::none;
    const int write_fd = open_write_end(write_path, &write_fault);
    return finish_pipe_pair(begun, write_fd, write_fault, write_path);
}

pipe_pair begin_pipe_pair(const char* read_path, const char* write_path)
{
    const pipe_pair none{-1, -1, pipe_fault::none, nullptr};
    const path_look read_look = look_at(read_path);
    const path_look write_look = look_at(write_path);
    const pipe_fault read_path_fault = judge_look(read_look, pipe_end_kind::read);
    if (read_path_fault != pipe_fault::none) {
        return refused(none, read_path_fault, read_path);
    }
    const pipe_fault write_path_fault = judge_look(write_look, pipe_end_kind::write);
    if (write_path_fault != pipe_fault::none) {
        return refused(none, write_path_fault, write_path);
    }
    if (read_look.target_found && write_look.target_found) {
        const pipe_fault pair_fault = judge_end_pair(read_look.target, write_look.target);
        if (pair_fault != pipe_fault::none) {
            return refused(none, pair_fault, write_path);
        }
    }
    // The paths were only looked at: what the open reaches is judged again on its descriptor.
    pipe_fault read_fault = pipe_fault::none;
    const pipe_pair ends{open_read_end(read_path, &read_fault), -1, pipe_fault::none, nullptr};
    if (read_fault != pipe_fault::none) {
        return refused(ends, read_fault, read_path);
    }
    // Taken before the wait for the far side, so that a second program on this pipe, or one given
    // the two paths in the other program's order, is refused at once instead of waiting for ever.
    // A file that cannot be locked at all (a device whose driver refuses flock) is used unlocked:
    // only a lock that somebody else holds refuses the pipe.
    if (lock_pipe_end(ends.read_fd) != 0 && errno == EWOULDBLOCK) {
        return refused(ends, pipe_fault::held, read_path);
    }
    return ends;
}

bool refused_before_write_end(const pipe_pair& begun)
{
    return begun.fault != pipe_fault::none && begun.fault != pipe_fault::cannot_open;
}

pipe_pair finish_pipe_pair(const pipe_pair& begun, int write_fd, pipe_fault write_fault, const char* write_path)
{
    const pipe_pair ends{begun.read_fd, write_fd, pipe_fault::none, nullptr};
    if (begun.fault != pipe_fault::none) {
        return refused(ends, begun.fault, begun.refused_path);
    }
    if (write_fault != pipe_fault::none) {
        return refused(ends, write_fault, write_path);
    }
    const pipe_fault pair_fault = judge_pair(ends.read_fd, ends.write_fd);
    if (pair_fault != pipe_fault::none) {
        return refused(ends, pair_fault, write_path);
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
