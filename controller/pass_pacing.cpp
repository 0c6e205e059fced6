/*
 * Measures a pass on the monotonic clock and sleeps only the remainder: a 500 ms minimum with 120
 * ms already gone gives usleep(380000).
 */
#include "pass_pacing.h"

#include <unistd.h>

timespec pass_start()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

void pace_pass(const timespec& start, int min_ms)
{
    const timespec now = pass_start();
    // The nanosecond difference may be negative; it then corrects the difference in whole seconds.
    const long long elapsed_us =
        (static_cast<long long>(now.tv_sec) - start.tv_sec) * 1000000LL + (now.tv_nsec - start.tv_nsec) / 1000;
    const long long left_us = static_cast<long long>(min_ms) * 1000 - elapsed_us;
    if (left_us > 0) {
        usleep(static_cast<useconds_t>(left_us));
    }
}
