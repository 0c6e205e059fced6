/*
 * Opens, reads and writes FIFOs for the tests, and watches /proc for a process opening a file. The
 * opens are non-blocking, since a plain FIFO open waits for the other end; the write end is
 * switched to blocking once it has a reader. Reads poll against an end time computed once at
 * entry, so repeated short reads do not extend the limit. They return what they have by then,
 * which may be less than was asked for.
 */
#include "fifo_io.h"

#include "support_internal.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kvo_test {

int open_fifo_write(const std::string& path, milliseconds deadline)
{
    const auto end = detail::clock_type::now() + deadline;
    for (;;) {
        // Non-blocking write open fails with ENXIO while there is no reader; then blocking writes.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Clears O_NONBLOCK, so a later write waits for room in a full pipe instead of failing
            // with EAGAIN.
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO || detail::clock_type::now() >= end) {
            return -1;
        }
        usleep(2000);
    }
}

int open_fifo_read(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        detail::fail("open " + path);
    }
    return fd;
}

std::string read_bytes(int fd, std::size_t count, milliseconds deadline)
{
    const auto end = detail::clock_type::now() + deadline;
    std::string bytes;
    while (bytes.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, detail::remaining_ms(end));
        if (ready <= 0) {
            break;
        }
        char buffer[256];
        // Never asks for more than is still missing, so later bytes stay in the pipe: a count of
        // 300 is read as at most 256, then 44.
        const std::size_t want = std::min(sizeof buffer, count - bytes.size());
        const ssize_t n = read(fd, buffer, want);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // No writer right now: a FIFO reports end of file; wait a little for one to come back.
            if (detail::clock_type::now() >= end) {
                break;
            }
            usleep(5000);
        } else if (errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return bytes;
}

std::string read_for(int fd, milliseconds window)
{
    const auto end = detail::clock_type::now() + window;
    std::string bytes;
    while (detail::clock_type::now() < end) {
        std::string more = read_bytes(fd, 4096, milliseconds(detail::remaining_ms(end)));
        if (more.empty()) {
            continue;
        }
        bytes += more;
    }
    return bytes;
}

std::string every_byte_value()
{
    std::string bytes;
    // The counter is an int because a char cannot reach 256 and the loop would not end.
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

void write_bytes(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            detail::fail("write");
        }
        // A write may take only part of the bytes; the next one starts behind what was accepted.
        done += static_cast<std::size_t>(n);
    }
}

bool wait_until_open(pid_t pid, const std::string& path, milliseconds deadline)
{
    namespace fs = std::filesystem;
    const auto end = detail::clock_type::now() + deadline;
    // The links in /proc show resolved paths, so a path through a symbolic link must be resolved
    // before it can match.
    const fs::path wanted = fs::weakly_canonical(path);
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fds, error)) {
            std::error_code link_error;
            // A descriptor closed since the listing gives an empty path and an error code here,
            // which is no match and does not throw.
            if (fs::read_symlink(entry.path(), link_error) == wanted) {
                return true;
            }
        }
        if (detail::clock_type::now() >= end) {
            return false;
        }
        usleep(2000);
    }
}

}  // namespace kvo_test
