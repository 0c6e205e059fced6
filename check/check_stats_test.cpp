// The figures the report gives of a set of samples.

#include "check_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// One set of samples and the figures owed for it; `what` names the row when an expectation fails.
struct stats_case {
    const char* what;
    std::vector<long long> samples;
    double mean, p1, p50, p99, min, max, deviation;
};

TEST(CheckStats, FiguresOfSamples)
{
    // In the last row four samples lie 8 below the mean and one 32 above it: (4 * 64 + 1024) / 5 =
    // 256, whose root is 16.
    const std::vector<stats_case> cases{
        {"none", {}, 0, 0, 0, 0, 0, 0, 0},
        {"one", {7}, 7, 7, 7, 7, 7, 7, 0},
        {"two, unsorted: p50 is the lower by nearest rank", {20, 10}, 15, 10, 10, 20, 10, 20, 5},
        {"a hundred: p99 is the 99th", [] {
             // Filled from the top down, so that a summary that did not sort would fail.
             std::vector<long long> v;
             for (int i = 100; i >= 1; --i) {
                 v.push_back(i);
             }
             return v;
         }(),
         50.5, 1, 50, 99, 1, 100, 28.866},
        {"two hundred: p1 is the second fastest, past one odd sample", [] {
             // 3, then 2000 down to 20: the sum 200993 over 200 gives the mean 1004.965, and p1 is
             // rank 2, the 20.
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
        // A copy, since the summary sorts in place and the row is const.
        std::vector<long long> samples = c.samples;
        const sample_stats s = summarize_samples(samples.data(), samples.size());
        EXPECT_EQ(s.count, c.samples.size()) << c.what;
        EXPECT_DOUBLE_EQ(s.mean_us, c.mean) << c.what;
        EXPECT_DOUBLE_EQ(s.p1_us, c.p1) << c.what;
        EXPECT_DOUBLE_EQ(s.p50_us, c.p50) << c.what;
        EXPECT_DOUBLE_EQ(s.p99_us, c.p99) << c.what;
        EXPECT_DOUBLE_EQ(s.min_us, c.min) << c.what;
        EXPECT_DOUBLE_EQ(s.max_us, c.max) << c.what;
        // The expected deviations are rounded to three decimals.
        EXPECT_NEAR(s.deviation_us, c.deviation, 0.001) << c.what;
    }
}

TEST(CheckStats, IntervalsBetweenTimes)
{
    const std::array<long long, 4> times{100, 150, 210, 260};
    std::array<long long, 3> intervals{};
    ASSERT_EQ(intervals_of(times.data(), times.size(), intervals.data()), 3u);
    EXPECT_EQ(intervals, (std::array<long long, 3>{50, 60, 50}));
    // A single time has no interval, and nothing is written.
    EXPECT_EQ(intervals_of(times.data(), 1, intervals.data()), 0u);
}

}  // namespace
