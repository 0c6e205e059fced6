#include "pipe_room.h"

#include <cerrno>
#include <ctime>

#include <poll.h>

namespace {

long long now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int io_wait_room(int fd, int timeout_ms)
{
    // Linux reports POLLOUT on a FIFO while at least one of its buffer slots is free (pipe_poll:
    // not pipe_full), and a write finds a free slot without sleeping. So once POLLOUT is seen, a
    // one-byte write cannot block as long as nobody else writes into the pipe in between: the
    // reader only ever frees slots. POLLERR (no reader left) and POLLNVAL mean that the write
    // fails at once, which does not block either.
    const long long end = now_ms() + timeout_ms;
    for (;;) {
        const long long left = end - now_ms();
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
