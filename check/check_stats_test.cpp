// The figures the report gives of a set of samples.

#include "check_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Cases are filled by position, so the order of the expected figures here must match the rows
// below.
struct stats_case {
    const char* what;
    std::vector<long long> samples;
    double mean, p1, p50, p99, min, max, deviation;
};

// Each row goes through summarize_samples and is compared figure by figure. The percentiles are
// actual samples, never interpolated, which is why they can be compared exactly.
TEST(CheckStats, FiguresOfSamples)
{
    const std::vector<stats_case> cases{
        {"none", {}, 0, 0, 0, 0, 0, 0, 0},
        {"one", {7}, 7, 7, 7, 7, 7, 7, 0},
        {"two, unsorted: p50 is the lower by nearest rank", {20, 10}, 15, 10, 10, 20, 10, 20, 5},
        {"a hundred: p99 is the 99th", [] {
             // Filled from the top down, so the ranks come out right only if the function sorts.
             std::vector<long long> v;
             for (int i = 100; i >= 1; --i) {
                 v.push_back(i);
             }
             return v;
         }(),
         50.5, 1, 50, 99, 1, 100, 28.866},
        {"two hundred: p1 is the second fastest, past one odd sample", [] {
             // Rank ceil(0.01 * 200) = 2 picks 20, so the odd 3 shows in the minimum but not in
             // p1.
             std::vector<long long> v{3};
             for (int i = 200; i >= 2; --i) {
                 v.push_back(i * 10);
             }
             return v;
         }(),
         1004.965, 20, 1000, 1980, 3, 2000, 577.404},
        {"one late among equals", {10, 10, 10, 10, 50}, 18, 10, 10, 50, 10, 50, 16},
    };
    for (const stats_case& c : cases) {
        // A copy, because the sort works in place and the case is const.
        std::vector<long long> samples = c.samples;
        const sample_stats s = summarize_samples(samples.data(), samples.size());
        EXPECT_EQ(s.count, c.samples.size()) << c.what;
        EXPECT_DOUBLE_EQ(s.mean_us, c.mean) << c.what;
        EXPECT_DOUBLE_EQ(s.p1_us, c.p1) << c.what;
        EXPECT_DOUBLE_EQ(s.p50_us, c.p50) << c.what;
        EXPECT_DOUBLE_EQ(s.p99_us, c.p99) << c.what;
        EXPECT_DOUBLE_EQ(s.min_us, c.min) << c.what;
        EXPECT_DOUBLE_EQ(s.max_us, c.max) << c.what;
        // The expected deviations are written to three decimals, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(s.deviation_us, c.deviation, 0.001) << c.what;
    }
}

// Four times give three intervals, and a single time gives none.
TEST(CheckStats, IntervalsBetweenTimes)
{
    const std::array<long long, 4> times{100, 150, 210, 260};
    std::array<long long, 3> intervals{};
    // An assertion that stops the test, since the comparison after it means little if the count is
    // wrong.
    ASSERT_EQ(intervals_of(times.data(), times.size(), intervals.data()), 3u);
    EXPECT_EQ(intervals, (std::array<long long, 3>{50, 60, 50}));
    EXPECT_EQ(intervals_of(times.data(), 1, intervals.data()), 0u);
}

}  // namespace

namespace {

// The running figures are those of the samples kept: the same mean and deviation.
TEST(CheckStats, RunningFiguresAsOfTheSamplesKept)
{
    const std::vector<std::vector<long long>> cases{
        {},
        {7},
        {20, 10},
        {50000000, 50000010, 49999990, 50000020},  // large values close together: no cancellation
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 1000},
    };
    // Taken by value: the running figures see the samples in their given order first, then
    // summarize_samples sorts this copy.
    for (std::vector<long long> samples : cases) {
        running_stats running;
        for (const long long s : samples) {
            add_sample(&running, static_cast<double>(s));
        }
        const sample_stats kept = summarize_samples(samples.data(), samples.size());
        // For the large values the shifted samples are 0, 10, -10 and 20, so the mean is 50000000
        // + 20 / 4 = 50000005; unshifted squares would sum to about 1e16, past what a double holds
        // exactly.
        EXPECT_NEAR(running_mean(running), kept.mean_us, 1e-6) << samples.size();
        EXPECT_NEAR(running_deviation(running), kept.deviation_us, 1e-6) << samples.size();
    }
}

// Checks the bin edges, the change of bin width and both clamps. The first histogram keeps growing
// through the test, so each p = 1.0 check sees the largest latency added so far.
TEST(CheckStats, HistogramPercentileIsTheBinsUpperEdge)
{
    latency_histogram histogram;
    EXPECT_EQ(histogram_percentile(histogram, 0.99), 0);
    for (int i = 0; i < 99; ++i) {
        add_latency(&histogram, 5010);  // in the bin from 5000 to 5025
    }
    add_latency(&histogram, 9000);
    EXPECT_EQ(histogram_percentile(histogram, 0.50), 5025);
    // Rank 99 is still met by the 99 equal samples; only rank 100 reaches the 9000 one.
    EXPECT_EQ(histogram_percentile(histogram, 0.99), 5025);
    EXPECT_EQ(histogram_percentile(histogram, 1.0), 9025);
    // Late answers, up to the wait for a reply, in bins of a millisecond above 102.4 ms: a p99
    // beyond the fine bins is not cut to their top.
    latency_histogram late;
    for (int i = 0; i < 100; ++i) {
        add_latency(&late, i < 50 ? 5010 : 967'950);
    }
    // 967950 lies 865550 above the fine bins, in coarse bin 865, whose upper edge is 102400 + 866
    // * 1000.
    EXPECT_EQ(histogram_percentile(late, 0.99), 968'400);
    EXPECT_EQ(histogram_percentile(late, 0.50), 5025);
    // The last microsecond of the fine bins, then the first of the coarse ones: the reported edge
    // steps by 25 before the boundary and by 1000 after it.
    add_latency(&histogram, 102'399);
    EXPECT_EQ(histogram_percentile(histogram, 1.0), 102'400);
    add_latency(&histogram, 102'400);
    EXPECT_EQ(histogram_percentile(histogram, 1.0), 103'400);
    add_latency(&histogram, 10'000'000);  // beyond the last bin: counted there
    add_latency(&histogram, -5);          // a clock's step back: the first bin
    // The open last bin reports its lower edge, far below the 10 s added.
    EXPECT_EQ(histogram_percentile(histogram, 1.0), 102'400 + static_cast<double>(latency_coarse_bins - 1) * 1000);
    EXPECT_EQ(histogram.count, 104u);
}

}  // namespace
