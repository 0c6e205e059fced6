#include "stderr_outlet.h"

#include "monotonic_clock.h"
#include "text_escape.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How the outlet's bytes reach standard error.
enum class outlet_way {
    direct,    // descriptor 2 as it is: before the open, a file, a device that is no terminal
    reopened,  // an open of the program's own that does not wait, `fd`
    socket,    // descriptor 2 with MSG_DONTWAIT
    polled,    // descriptor 2, a write only when poll says there is room
};

// A write that poll has said room for does not wait when it is this small: a pipe's room comes a
// page at a time, a terminal's once its buffer is below 256 bytes.
constexpr std::size_t polled_write_size = 256;

struct outlet {
    outlet_way way = outlet_way::direct;
    int fd = STDERR_FILENO;
    const char* program = "";
    int error = 0;                  // the write that broke it
    unsigned long long dropped = 0;  // lines dropped in this stall
    outlet_ring ring;
};

outlet the_outlet;

ssize_t write_out(const char* bytes, std::size_t length)
{
    switch (the_outlet.way) {
    case outlet_way::direct:
    case outlet_way::reopened:
        return write(the_outlet.fd, bytes, length);
    case outlet_way::socket:
        return send(the_outlet.fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    case outlet_way::polled: {
        pollfd entry{the_outlet.fd, POLLOUT, 0};
        if (poll(&entry, 1, 0) != 1 || entry.revents == 0) {
            errno = EAGAIN;
            return -1;
        }
        return write(the_outlet.fd, bytes, length < polled_write_size ? length : polled_write_size);
    }
    }
    return -1;
}

// Writes until standard error takes no more now. False once it is broken.
bool drain()
{
    while (the_outlet.error == 0) {
        const char* bytes = nullptr;
        const std::size_t length = ring_front(the_outlet.ring, &bytes);
        if (length == 0) {
            return true;
        }
        const ssize_t wrote = write_out(bytes, length);
        if (wrote > 0) {
            ring_consume(&the_outlet.ring, static_cast<std::size_t>(wrote));
        } else if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        } else {
            // Nobody will ever read it: what waits is thrown away, and so is all that comes.
            the_outlet.error = wrote < 0 ? errno : EIO;
            the_outlet.ring.length = 0;
        }
    }
    return false;
}

}  // namespace

bool ring_put(outlet_ring* ring, const char* text, std::size_t length)
{
    if (length > sizeof ring->bytes - ring->length) {
        return false;
    }
    std::size_t end = (ring->start + ring->length) % sizeof ring->bytes;
    for (std::size_t i = 0; i < length; ++i) {
        ring->bytes[end] = text[i];
        end = (end + 1) % sizeof ring->bytes;
    }
    ring->length += length;
    return true;
}

std::size_t ring_front(const outlet_ring& ring, const char** bytes)
{
    *bytes = ring.bytes + ring.start;
    const std::size_t to_end = sizeof ring.bytes - ring.start;
    return ring.length < to_end ? ring.length : to_end;
}

void ring_consume(outlet_ring* ring, std::size_t count)
{
    ring->start = (ring->start + count) % sizeof ring->bytes;
    ring->length -= count;
    if (ring->length == 0) {
        ring->start = 0;
    }
}

void stderr_outlet_open(const char* program)
{
    the_outlet.program = program;
    struct stat info {};
    if (fstat(STDERR_FILENO, &info) != 0) {
        return;
    }
    if (S_ISSOCK(info.st_mode)) {
        the_outlet.way = outlet_way::socket;
    } else if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(STDERR_FILENO) == 1)) {
        const int fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        the_outlet.fd = fd >= 0 ? fd : STDERR_FILENO;
        the_outlet.way = fd >= 0 ? outlet_way::reopened : outlet_way::polled;
    }
}

outlet_put_result stderr_outlet_put(const char* text, std::size_t length)
{
    if (the_outlet.error != 0) {
        return outlet_put_result::broken;
    }
    if (!ring_put(&the_outlet.ring, text, length)) {
        ++the_outlet.dropped;
        return outlet_put_result::no_room;
    }
    stderr_outlet_flush();
    return the_outlet.error != 0 ? outlet_put_result::broken : outlet_put_result::queued;
}

// printf's own way, its format checked by the compiler (the attribute on the declaration).
void say(const char* format, ...)  // NOLINT(cert-dcl50-cpp)
{
    char message[4096];
    va_list arguments;
    va_start(arguments, format);
    // The analyzer, run on this file after another in one clang-tidy, loses the va_start above.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    if (length <= 0) {
        return;
    }
    std::size_t kept = static_cast<std::size_t>(length) < sizeof message ? static_cast<std::size_t>(length)
                                                                          : sizeof message - 1;
    if (message[kept - 1] == '\n') {
        --kept;
    }
    // The program's own words print as they are; whatever came from outside into them does not
    // reach the terminal as its controls.
    char line[sizeof message];
    std::size_t line_length = format_shown(line, sizeof line - 1, reinterpret_cast<const unsigned char*>(message), kept);
    line[line_length++] = '\n';
    stderr_outlet_put(line, line_length);
}

int stderr_outlet_poll_fd()
{
    return the_outlet.ring.length > 0 && the_outlet.error == 0 ? the_outlet.fd : -1;
}

void stderr_outlet_flush()
{
    if (!drain() || the_outlet.ring.length > 0 || the_outlet.dropped == 0) {
        return;
    }
    char line[256];
    const int length =
        snprintf(line, sizeof line, "%s: standard error took nothing for a while: %llu lines were dropped\n",
                 the_outlet.program, the_outlet.dropped);
    the_outlet.dropped = 0;
    if (length > 0 && ring_put(&the_outlet.ring, line, static_cast<std::size_t>(length))) {
        drain();
    }
}

int stderr_outlet_error()
{
    return the_outlet.error;
}

void stderr_outlet_close(int wake_fd, int wait_ms)
{
    const long long deadline = monotonic_ms() + wait_ms;
    stderr_outlet_flush();
    while (stderr_outlet_poll_fd() >= 0) {
        const long long left = deadline - monotonic_ms();
        if (left <= 0) {
            break;
        }
        pollfd entries[2] = {{the_outlet.fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
        if (poll(entries, wake_fd >= 0 ? 2 : 1, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        if (wake_fd >= 0 && entries[1].revents != 0) {
            break;
        }
        stderr_outlet_flush();
    }
    if (the_outlet.way == outlet_way::reopened) {
        close(the_outlet.fd);
    }
    the_outlet.way = outlet_way::direct;
    the_outlet.fd = STDERR_FILENO;
    the_outlet.ring.start = 0;
    the_outlet.ring.length = 0;
    the_outlet.dropped = 0;
}
