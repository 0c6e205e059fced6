/*
 * Reads CLOCK_MONOTONIC afresh on each call and scales it by integer division, dropping fractions.
 */
#include "monotonic_clock.h"

#include <ctime>

long long monotonic_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

long long monotonic_ms()
{
    return monotonic_us() / 1000;
}
