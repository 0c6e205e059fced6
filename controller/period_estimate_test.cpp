#include "period_estimate.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace {

// The table must also hold where the compiler evaluates it.
static_assert(estimate_period_ms(0) == -1);
static_assert(estimate_period_ms(1) == 2500);
static_assert(estimate_period_ms(13) == 192);
static_assert(estimate_period_ms(2501) == 0);

struct estimate_case {
    int ticker;
    int period_ms;
};

void PrintTo(const estimate_case& c, std::ostream* os)
{
    *os << c.ticker << " -> " << c.period_ms;
}

class PeriodEstimate : public testing::TestWithParam<estimate_case> {};

TEST_P(PeriodEstimate, FromCount)
{
    EXPECT_EQ(estimate_period_ms(GetParam().ticker), GetParam().period_ms) << "ticker " << GetParam().ticker;
}

INSTANTIATE_TEST_SUITE_P(Table, PeriodEstimate,
                         testing::Values(estimate_case{0, -1}, estimate_case{1, 2500}, estimate_case{2, 1250},
                                         estimate_case{3, 833}, estimate_case{4, 625}, estimate_case{5, 500},
                                         estimate_case{10, 250}, estimate_case{12, 208}, estimate_case{13, 192},
                                         estimate_case{25, 100}, estimate_case{50, 50}, estimate_case{2500, 1},
                                         estimate_case{2501, 0}, estimate_case{5000, 0}, estimate_case{100000, 0},
                                         // Twice the count must not overflow into a negative divisor.
                                         estimate_case{INT_MAX / 2, 0}),
                         [](const testing::TestParamInfo<estimate_case>& info) {
                             return "ticker_" + std::to_string(info.param.ticker);
                         });

// A count can only be negative by a fault elsewhere; it must still not pass for an estimate.
TEST(PeriodEstimateEdges, NegativeCountGivesNoEstimate)
{
    EXPECT_EQ(estimate_period_ms(-1), -1);
    EXPECT_EQ(estimate_period_ms(INT_MIN), -1);
}

}  // namespace
