/*
 * Reduces an array of times or intervals to a few figures. Successive times go through
 * intervals_of first, and the result can then be summarized, which loses the order of the samples.
 */
#include "check_stats.h"

#include <algorithm>
#include <cmath>

sample_stats summarize_samples(long long* samples, std::size_t count)
{
    sample_stats s;
    s.count = count;
    if (count == 0) {
        return s;
    }
    // The ranks, the minimum and the maximum below all read the sorted array.
    std::sort(samples, samples + count);
    // Nearest rank: the smallest sample that at least the share p of them do not exceed.
    const auto rank = [&](double p) {
        // For p 0.99 and 5 samples, ceil(4.95) is 5, so index 4, the largest.
        const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(count)));
        return static_cast<double>(samples[std::min(index == 0 ? 0 : index - 1, count - 1)]);
    };
    s.p1_us = rank(0.01);
    s.p50_us = rank(0.50);
    s.p99_us = rank(0.99);
    s.min_us = static_cast<double>(samples[0]);
    s.max_us = static_cast<double>(samples[count - 1]);
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]);
    }
    s.mean_us = sum / static_cast<double>(count);
    double squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = static_cast<double>(samples[i]) - s.mean_us;
        squares += d * d;
    }
    // Divides by count, not count - 1: 10 and 20 give sqrt(50 / 2) = 5.
    s.deviation_us = std::sqrt(squares / static_cast<double>(count));
    return s;
}

std::size_t intervals_of(const long long* times_us, std::size_t count, long long* intervals)
{
    if (count < 2) {
        return 0;
    }
    for (std::size_t i = 1; i < count; ++i) {
        intervals[i - 1] = times_us[i] - times_us[i - 1];
    }
    return count - 1;
}
