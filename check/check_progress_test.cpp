#include "check_progress.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckProgress, SaysTheRuleItsShareAndTheTimeLeft)
{
    char line[128];
    format_progress(line, sizeof line, "period-3", 0.456, 12.4);
    EXPECT_STREQ(line, "\rkvo-check: period-3      46 %  about 12 s left\033[K");
}

}  // namespace
