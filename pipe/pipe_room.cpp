#include "pipe_room.h"

#include "monotonic_clock.h"

#include <cerrno>

#include <poll.h>

int io_wait_room(int fd, int timeout_ms)
{
    // Linux reports POLLOUT on a FIFO while at least one of its buffer slots is free (pipe_poll:
    // not pipe_full), and a write finds a free slot without sleeping. So once POLLOUT is seen, a
    // one-byte write cannot block as long as nobody else writes into the pipe in between: the
    // reader only ever frees slots. POLLERR (no reader left) and POLLNVAL mean that the write
    // fails at once, which does not block either.
    const long long end = monotonic_ms() + timeout_ms;
    for (;;) {
        const long long left = end - monotonic_ms();
        pollfd entry{};
        entry.fd = fd;
        entry.events = POLLOUT;
        const int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0) {
            return 1;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}
