/*
 * Polls a descriptor and, if given, a wake descriptor, working out the time left on each pass so
 * that interrupted polls do not stretch the deadline.
 */
#include "deadline_wait.h"

#include "monotonic_clock.h"

#include <cerrno>

#include <poll.h>

wait_result wait_for(int fd, short events, int wake_fd, long long deadline_ms)
{
    for (;;) {
        const long long left = deadline_ms - monotonic_ms();
        if (left <= 0) {
            return wait_result::timed_out;
        }
        pollfd entries[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        const int got = poll(entries, wake_fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (got < 0 && errno != EINTR) {
            return wait_result::timed_out;
        }
        if (got > 0 && wake_fd >= 0 && entries[1].revents != 0) {
            return wait_result::woken;
        }
        // POLLERR and POLLHUP count too, so ready can also mean a broken connection.
        if (got > 0 && entries[0].revents != 0) {
            return wait_result::ready;
        }
    }
}
