// The clock of every time the check records and every deadline it keeps: CLOCK_MONOTONIC, which
// no change of the wall clock moves; only differences count.
#pragma once

#include <ctime>

/// Now, in microseconds.
inline long long check_now_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}
