/*
 * Compares the progress texts byte for byte, with their carriage return and erase sequence, by
 * calling the two formatters directly, so no terminal or clock is needed.
 */
#include "check_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckProgress, SaysTheRuleItsShareAndTheTimeLeft)
{
    char line[128];
    // 0.456 is 45.6 %, rounded to 46; the rule's name is padded to 12 characters.
    format_progress(line, sizeof line, "period-3", 0.456, 12.4);
    EXPECT_STREQ(line, "\rkvo-check: period-3      46 %  about 12 s left\033[K");
}

TEST(CheckProgress, TheLongRunSaysTimeGoneTimeLeftAndFaults)
{
    struct row {
        double gone_s;
        double left_s;
        std::size_t faults;
        const char* line;
    };
    // 107.6 rounds to 108 s, which is 1m 48s; -3 is held at 0s; a single fault drops the plural's
    // s.
    const row rows[] = {
        {12.4, 107.6, 0, "\rkvo-check: long-run     12s gone, 1m 48s left, 0 faults\033[K"},
        {3723, 25077, 1, "\rkvo-check: long-run     1h 2m 3s gone, 6h 57m 57s left, 1 fault\033[K"},
        {60, -3, 7, "\rkvo-check: long-run     1m 0s gone, 0s left, 7 faults\033[K"},
    };
    for (const row& r : rows) {
        char line[160];
        format_long_progress(line, sizeof line, r.gone_s, r.left_s, r.faults);
        EXPECT_STREQ(line, r.line);
    }
}

}  // namespace
