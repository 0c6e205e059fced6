#include "pipe_io.h"

#include "object_open.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int blocking(int fd)
{
    if (fd == -1) {
        return -1;
    }
    // The read end is opened non-blocking only so that the open does not wait for a writer;
    // afterwards reads are meant to block while a writer holds the pipe.
    int status = fcntl(fd, F_GETFL);
    status &= ~O_NONBLOCK;
    if (fcntl(fd, F_SETFL, status) < 0) {
        // __FILE_NAME__ keeps the report to the file's own name, wherever the build runs from.
        fprintf(stderr, "Error in %s(), file %s, line: %d, errno %d\n", "io_open", __FILE_NAME__, __LINE__, errno);
    }
    return fd;
}

}  // namespace

int io_open(const char* path, int flags)
{
    // No O_CREAT and no mode: the FIFO must exist, a wrong path must not leave a file behind.
    return blocking(open(path, flags | O_NOCTTY | O_SYNC));
}

int io_open_object(int object, int flags)
{
    return blocking(open_object(object, flags | O_NOCTTY | O_SYNC));
}

int io_open_read(const char* path)
{
    return io_open(path, O_RDONLY | O_NONBLOCK);
}

int io_open_write(const char* path)
{
    return io_open(path, O_WRONLY);
}

int io_close(int fd)
{
    return close(fd);
}

int io_putc(int fd, char c)
{
    const char byte = c;
    return static_cast<int>(write(fd, &byte, 1));
}

int io_getc(int fd)
{
    char byte = 0;
    if (read(fd, &byte, 1) != 1) {
        return -1;
    }
    return byte;
}

int io_getc_timeout(int fd, int timeout_ms, unsigned char* c)
{
    int result = 0;
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN | POLLRDNORM;
    // POLLHUP, POLLERR or POLLNVAL alone mean "nothing to read": only a readable entry is read.
    if (poll(&entry, 1, timeout_ms) > 0 && (entry.revents & (POLLIN | POLLRDNORM)) != 0) {
        result = static_cast<int>(read(fd, c, 1));
    }
    return result;
}
