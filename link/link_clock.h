// The clock that times the link's own waits: the next look for a board that is away and the
// second a byte may wait for its side. CLOCK_MONOTONIC, which no change of the wall clock moves,
// from no start in particular: only differences count. The record keeps its own start, so that a
// trace or a waveform counts from the link's start whether or not it is written.
#pragma once

#include <ctime>

/// Now, in microseconds.
inline long long link_clock_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}
