/*
 * Turns timing samples into figures in two ways. With the samples in an array, it sorts them and
 * reads percentiles by rank; with samples arriving one at a time, it keeps running sums for the
 * mean and deviation and a histogram for percentiles. Both deviations divide by the full count, so
 * they agree on the same samples up to rounding.
 */
#include "check_stats.h"

#include <algorithm>
#include <cmath>

sample_stats summarize_samples(long long* samples, std::size_t count)
{
    sample_stats s;
    s.count = count;
    // Without samples, count - 1 below would wrap and the mean would divide by zero.
    if (count == 0) {
        return s;
    }
    std::sort(samples, samples + count);
    // Nearest rank: the smallest sample that at least the share p of them do not exceed.
    const auto rank = [&](double p) {
        const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(count)));
        // Ranks count from 1 and indexes from 0: for two samples p50 has rank 1, index 0, the
        // lower one.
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

void add_sample(running_stats* stats, double value)
{
    if (stats->count == 0) {
        stats->first = value;
    }
    // Shifted by the first sample: the squares of samples near one another stay exact.
    const double shifted = value - stats->first;
    // For 20 then 10, first is 20, sum becomes -10 and squares 100: mean 20 - 5 = 15, deviation
    // sqrt(50 - 25) = 5.
    ++stats->count;
    stats->sum += shifted;
    stats->squares += shifted * shifted;
}

double running_mean(const running_stats& stats)
{
    return stats.count == 0 ? 0 : stats.first + stats.sum / static_cast<double>(stats.count);
}

double running_deviation(const running_stats& stats)
{
    if (stats.count == 0) {
        return 0;
    }
    const double n = static_cast<double>(stats.count);
    const double mean_shifted = stats.sum / n;
    // Rounding can leave the difference a hair below zero for equal samples, and its root would be
    // NaN.
    return std::sqrt(std::max(stats.squares / n - mean_shifted * mean_shifted, 0.0));
}

namespace {

constexpr long long fine_top_us = static_cast<long long>(latency_fine_bins) * latency_bin_us;

std::size_t bin_of(long long latency_us)
{
    if (latency_us < fine_top_us) {
        // A negative latency is raised to 0 before the cast, which would otherwise make it a huge
        // index.
        return static_cast<std::size_t>(std::max<long long>(latency_us, 0) / latency_bin_us);
    }
    const long long coarse = (latency_us - fine_top_us) / latency_coarse_bin_us;
    // Anything past the range lands in the last bin, so the index stays inside bins.
    return latency_fine_bins + static_cast<std::size_t>(std::min<long long>(coarse, latency_coarse_bins - 1));
}

// The lower edge of `bin`, in microseconds.
long long lower_edge_us(std::size_t bin)
{
    return bin < latency_fine_bins
               ? static_cast<long long>(bin) * latency_bin_us
               : fine_top_us + static_cast<long long>(bin - latency_fine_bins) * latency_coarse_bin_us;
}

}  // namespace

void add_latency(latency_histogram* histogram, long long latency_us)
{
    ++histogram->bins[bin_of(latency_us)];
    ++histogram->count;
}

double histogram_percentile(const latency_histogram& histogram, double p)
{
    if (histogram.count == 0) {
        return 0;
    }
    // At least 1, or p = 0 would be met by the first bin even when it is empty.
    const auto rank =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(histogram.count))));
    std::size_t seen = 0;
    for (std::size_t bin = 0; bin < latency_bins; ++bin) {
        seen += histogram.bins[bin];
        if (seen >= rank) {
            // The edge above a bin is the next one's lower edge; the last bin has no next.
            return static_cast<double>(lower_edge_us(bin == latency_bins - 1 ? bin : bin + 1));
        }
    }
    // Reached only if the rank exceeds the count, as with p above 1.
    return static_cast<double>(lower_edge_us(latency_bins - 1));
}
