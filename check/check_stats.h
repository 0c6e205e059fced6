// The figures of a set of samples (intervals, gaps, latencies in microseconds): pure, on the
// caller's array, without allocating, so that the program and its tests compute them alike.
#pragma once

#include <cstddef>

/// What the report gives of a set of samples, in microseconds. All zero for no sample.
struct sample_stats {
    std::size_t count = 0;
    double mean_us = 0;
    double p1_us = 0;   ///< nearest rank: the fastest but for one in a hundred, a floor no single odd sample sets
    double p50_us = 0;  ///< nearest rank, as the benchmark takes it
    double p99_us = 0;
    double min_us = 0;
    double max_us = 0;
    double deviation_us = 0;  ///< the standard deviation: the jitter of a period
};

/// Sorts `samples` (`count` of them) in place and returns their figures.
sample_stats summarize_samples(long long* samples, std::size_t count);

/// The intervals between `count` successive times into `intervals` (room for count - 1); returns
/// how many were written (0 for fewer than two times).
std::size_t intervals_of(const long long* times_us, std::size_t count, long long* intervals);
