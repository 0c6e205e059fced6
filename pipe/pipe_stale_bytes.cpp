#include "pipe_stale_bytes.h"

#include "pipe_io.h"

int io_drop_stale(int fd)
{
    int dropped = 0;
    unsigned char byte = 0;
    // A time-out of 0: poll only looks, so the loop ends at the first moment nothing waits (or at
    // end of file, when no writer holds the pipe).
    while (dropped < stale_bytes_max && io_getc_timeout(fd, 0, &byte) == 1) {
        ++dropped;
    }
    return dropped;
}
