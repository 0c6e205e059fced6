/*
 * Tries a non-blocking write open in a loop, with the stop signals blocked from before the first
 * look at the stop note until the return; the mask that ppoll swaps in is the one place where they
 * get through.
 */
#include "pipe_reader_wait.h"

#include "monotonic_clock.h"
#include "stop_signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>

reader_wait wait_for_pipe_reader(const char* path, int wake_fd, int retry_ms, long long deadline_us, int* fd)
{
    *fd = -1;
    sigset_t stops;
    sigset_t before;
    stop_signal_set(&stops);
    sigprocmask(SIG_BLOCK, &stops, &before);
    reader_wait result = reader_wait::stopped;
    while (stop_signal_received() == 0) {
        *fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (*fd >= 0 || errno != ENXIO) {
            result = *fd >= 0 ? reader_wait::reader : reader_wait::cannot_open;
            break;
        }
        long long pause_ms = retry_ms;
        if (deadline_us >= 0) {
            const long long left_us = deadline_us - monotonic_us();
            if (left_us <= 0) {
                result = reader_wait::no_reader;
                break;
            }
            // Rounded up, so that the last pause reaches the deadline instead of spinning on zero:
            // 500 us left give 0 + 1 = 1 ms.
            pause_ms = left_us / 1000 < retry_ms ? left_us / 1000 + 1 : retry_ms;
        }
        pollfd entry{wake_fd, POLLIN, 0};
        const timespec pause{static_cast<time_t>(pause_ms / 1000), static_cast<long>(pause_ms % 1000) * 1000000L};
        ppoll(&entry, 1, &pause, &before);
    }
    // Restoring the mask may change errno, which the caller reads after `cannot_open`.
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return result;
}
