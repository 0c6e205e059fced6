#include "pipe_pair.h"

#include "text_escape.h"

#include "pipe_io.h"
#include "pipe_lock.h"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fault that begin_pipe_pair leaves to be told after the write end's open, as a missing pipe
// always was.
bool told_later(pipe_fault fault)
{
    return fault == pipe_fault::cannot_open || fault == pipe_fault::missing;
}

void close_if_open(int* fd)
{
    if (*fd >= 0) {
        io_close(*fd);
        *fd = -1;
    }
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
    close_if_open(&ends.read_fd);
    close_if_open(&ends.write_fd);
    close_if_open(&ends.write_object);
    return {-1, -1, fault, path};
}

}  // namespace

pipe_pair open_pipe_pair(const char* read_path, const char* write_path)
{
    pipe_pair begun = begin_pipe_pair(read_path, write_path);
    if (refused_before_write_end(begun)) {
        return begun;
    }
    pipe_fault write_fault = pipe_fault::none;
    const int write_fd = open_begun_write_end(&begun, &write_fault);
    return finish_pipe_pair(begun, write_fd, write_fault, write_path);
}

pipe_pair begin_pipe_pair(const char* read_path, const char* write_path)
{
    pipe_pair ends{-1, -1, pipe_fault::none, nullptr};
    pipe_fault read_fault = pipe_fault::none;
    int read_object = reach_pipe_end(read_path, pipe_end_kind::read, &read_fault);
    if (read_object < 0 && !told_later(read_fault)) {
        return refused(ends, read_fault, read_path);
    }
    ends.write_object = reach_pipe_end(write_path, pipe_end_kind::write, &ends.write_fault);
    if (ends.write_object < 0 && !told_later(ends.write_fault)) {
        close_if_open(&read_object);
        return refused(ends, ends.write_fault, write_path);
    }
    if (read_object >= 0 && ends.write_object >= 0) {
        const pipe_fault pair_fault = judge_pair(read_object, ends.write_object);
        if (pair_fault != pipe_fault::none) {
            close_if_open(&read_object);
            return refused(ends, pair_fault, write_path);
        }
    }
    if (read_object >= 0) {
        ends.read_fd = open_reached_end(read_object, pipe_end_kind::read, &read_fault);
        close_if_open(&read_object);
    }
    if (ends.read_fd < 0 && told_later(read_fault)) {
        // Told once the write end has been opened, as a pipe that cannot be opened always was.
        ends.fault = read_fault;
        ends.refused_path = read_path;
        return ends;
    }
    if (ends.read_fd < 0) {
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
    return begun.fault != pipe_fault::none && !told_later(begun.fault);
}

int open_begun_write_end(pipe_pair* begun, pipe_fault* fault)
{
    if (begun->write_object < 0) {
        *fault = begun->write_fault != pipe_fault::none ? begun->write_fault : pipe_fault::cannot_open;
        return -1;
    }
    const int fd = open_reached_end(begun->write_object, pipe_end_kind::write, fault);
    const int error = errno;
    close_if_open(&begun->write_object);
    errno = error;
    return fd;
}

pipe_pair finish_pipe_pair(const pipe_pair& begun, int write_fd, pipe_fault write_fault, const char* write_path)
{
    // open_begun_write_end has closed the judged write end's object already.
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

int format_pipe_fault_reason(char* text, std::size_t size, const char* path, pipe_fault fault,
                             const pipe_pair_names& names)
{
    if (fault == pipe_fault::missing && names.arguments_are_paths && path[0] == '-') {
        return snprintf(text, size,
                        "  it does not exist; %s takes only --help and --version as options (see %s --help)",
                        names.program, names.program);
    }
    if (fault == pipe_fault::missing) {
        // mkfifo would take a path that begins with '-' for an option of its own.
        const bool dashed = names.command_path[0] == '-' || names.reply_path[0] == '-';
        return snprintf(text, size,
                        "  it does not exist: make both pipes with mkfifo -m 600 %s%s %s, or let kvo-led-run make them",
                        dashed ? "-- " : "", names.command_path, names.reply_path);
    }
    const char* const reason = pipe_fault_reason(fault);
    return snprintf(text, size, "%s", reason != nullptr ? reason : "");
}

void report_pipe_fault(const char* path, pipe_fault fault, const pipe_pair_names& names)
{
    // A path's bytes as every message of ours shows a text from outside (text_escape.h): none
    // of them taken by the terminal as its controls.
    static char shown_path[4 * 4096 + 1];
    format_shown(shown_path, sizeof shown_path, path);
    fprintf(stderr, "Cannot open named pipe port %s\n", shown_path);
    static char reason[2 * 4096 + 160];
    if (format_pipe_fault_reason(reason, sizeof reason, path, fault, names) > 0) {
        static char reason_shown[4 * sizeof reason + 1];
        format_shown(reason_shown, sizeof reason_shown, reason);
        fprintf(stderr, "%s\n", reason_shown);
    }
}
