#include "pipe_ends.h"

#include "kvo_io_nonblock.h"

#include <cerrno>

#include <sys/stat.h>

int open_write_end(const char* path)
{
    const int fd = io_open_write(path);
    if (fd == -1) {
        return -1;
    }
    // The check is made on the opened descriptor, not on the path, so the path cannot be swapped
    // between a check and the open. Opening a regular file write-only changes nothing in it.
    struct stat info{};
    if (fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode))) {
        io_close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

int open_read_end(const char* path)
{
    const int fd = io_open_read(path);
    if (fd == -1) {
        return -1;
    }
    struct stat info{};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        io_close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}
