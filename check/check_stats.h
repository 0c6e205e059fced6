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

/// The mean and the standard deviation of samples seen one at a time, none of them kept: for a
/// run of any length.
struct running_stats {
    std::size_t count = 0;
    double sum = 0;
    double squares = 0;  ///< the sum of the squares' distances from the first sample, kept small
    double first = 0;
};

void add_sample(running_stats* stats, double value);
double running_mean(const running_stats& stats);
/// The standard deviation over all samples seen (as summarize_samples gives it); 0 for none.
double running_deviation(const running_stats& stats);

/// A histogram of latencies in fixed bins, for a p99 over a run of any length: latency_fine_bins
/// bins latency_bin_us wide (to 102.4 ms, a road's and a pass's answers), then bins of a
/// millisecond to beyond the longest wait for a reply, the last one open above.
constexpr std::size_t latency_fine_bins = 4096;
constexpr long long latency_bin_us = 25;
constexpr std::size_t latency_coarse_bins = 1024;
constexpr long long latency_coarse_bin_us = 1000;
constexpr std::size_t latency_bins = latency_fine_bins + latency_coarse_bins;
static_assert(static_cast<long long>(latency_fine_bins) * latency_bin_us +
                      static_cast<long long>(latency_coarse_bins - 1) * latency_coarse_bin_us >
                  1'000'000,
              "an answer as late as the wait for a reply has a bin of its own");

struct latency_histogram {
    std::size_t bins[latency_bins] = {};
    std::size_t count = 0;
};

void add_latency(latency_histogram* histogram, long long latency_us);

/// The nearest-rank percentile `p` (0 to 1) as the upper edge of its bin, in microseconds; 0 for
/// no sample. In the last bin, open above, it is that bin's lower edge.
double histogram_percentile(const latency_histogram& histogram, double p);
