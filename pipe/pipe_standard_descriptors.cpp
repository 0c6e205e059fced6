#include "pipe_standard_descriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

int open_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one, as those below it are open: open lands on it.
        const int null_fd = open("/dev/null", O_RDWR | O_NOCTTY);
        if (null_fd == -1) {
            return -1;
        }
        if (null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
    return 0;
}
