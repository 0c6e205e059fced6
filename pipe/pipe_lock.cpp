#include "pipe_lock.h"

#include <sys/file.h>

int lock_pipe_end(int fd)
{
    // flock, not fcntl locks: an fcntl lock needs a descriptor open for writing to be exclusive,
    // and it is lost when any descriptor of the file in the process is closed.
    return flock(fd, LOCK_EX | LOCK_NB);
}
