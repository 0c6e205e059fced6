// The board's clock plans on the host: the serial ports' dividers and SysTick's reload for each
// clock an image runs on, worked out here from the datasheet's numbers, and the plans that the
// check must refuse, each against its chip's limits (an F401's are not an F405's).

#include "clock_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double baud_error_percent(uint32_t clock_hz, uint32_t brr)
{
    return std::abs(static_cast<double>(clock_hz) / brr - board_baud) / board_baud * 100;
}

struct expected_plan {
    const char* name;
    const clock_plan& plan;
    const chip_limits& chip;
    uint32_t sysclk_hz;
    uint32_t line_brr;
    uint32_t console_brr;
    uint32_t systick_reload;
    uint32_t flash_latency;
};

TEST(FirmwareClockPlan, DividersAndReloadSuitTheClock)
{
    const expected_plan cases[] = {
        // 16 MHz / 115200 = 138.9: BRR 139 gives 115108 baud (-0.08 %).
        {"HSI", nucleo_hsi_plan, stm32f401_limits, 16000000, 139, 139, 159999, 0},
        // 8 MHz / 115200 = 69.4: BRR 69 gives 115942 baud (+0.64 %).
        {"HSE", nucleo_hse_plan, stm32f401_limits, 8000000, 69, 69, 79999, 0},
        // 42 MHz / 115200 = 364.6, 84 MHz / 115200 = 729.2.
        {"QEMU's model", qemu_model_plan, stm32f405_limits, 168000000, 365, 729, 1679999, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.plan.sysclk_hz, c.sysclk_hz);
        EXPECT_EQ(c.plan.line_brr, c.line_brr);
        EXPECT_EQ(c.plan.console_brr, c.console_brr);
        EXPECT_EQ(c.plan.systick_reload, c.systick_reload);
        EXPECT_EQ(c.plan.flash_latency, c.flash_latency);
        // SysTick counts reload + 1 cycles a period: one pass exactly.
        EXPECT_EQ(uint64_t{c.plan.systick_reload + 1} * 1000 / board_pass_ms, c.plan.sysclk_hz);
        EXPECT_LT(baud_error_percent(c.plan.apb1_hz, c.plan.line_brr), 1.0);
        EXPECT_LT(baud_error_percent(c.plan.apb2_hz, c.plan.console_brr), 1.0);
        EXPECT_NEAR(baud_error_ppm(c.plan.apb1_hz, c.plan.line_brr, board_baud),
                    baud_error_percent(c.plan.apb1_hz, c.plan.line_brr) * 10000, 1.0);
        EXPECT_TRUE(clock_plan_is_sound(c.plan, c.chip));
    }
}

// A plan that is right but for its wait states, as a hand-made one could be.
constexpr clock_plan with_wait_states(clock_plan plan, uint32_t flash_latency)
{
    plan.flash_latency = flash_latency;
    return plan;
}

TEST(FirmwareClockPlan, RefusesAClockTheLineOrThePassCannotUse)
{
    const struct {
        const char* name;
        clock_plan plan;
        const chip_limits& chip;
    } cases[] = {
        {"a baud rate 2 % off", make_clock_plan(2000000, 1, 1, ""), stm32f401_limits},
        {"a divider too small to reach the baud rate", make_clock_plan(1000000, 1, 1, ""), stm32f401_limits},
        {"a pass of no whole number of cycles", make_clock_plan(16000050, 1, 1, ""), stm32f401_limits},
        {"APB1 over 42 MHz", make_clock_plan(84000000, 1, 1, ""), stm32f401_limits},
        {"no such bus divider", make_clock_plan(48000000, 3, 1, ""), stm32f401_limits},
        {"an F405's core over 168 MHz", make_clock_plan(180000000, 8, 4, ""), stm32f405_limits},
        {"an F401's core at the F405's 168 MHz", make_clock_plan(168000000, 4, 2, ""), stm32f401_limits},
        {"an F401's core over 84 MHz", make_clock_plan(96000000, 4, 2, ""), stm32f401_limits},
        {"APB2 over 84 MHz", make_clock_plan(168000000, 4, 1, ""), stm32f405_limits},
        {"no wait state at 32 MHz", with_wait_states(make_clock_plan(32000000, 1, 1, ""), 0), stm32f401_limits},
        {"one wait state at 84 MHz", with_wait_states(make_clock_plan(84000000, 2, 1, ""), 1), stm32f401_limits},
        {"more wait states than an F405's LATENCY holds", with_wait_states(qemu_model_plan, 8), stm32f405_limits},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(clock_plan_is_sound(c.plan, c.chip)) << c.name;
    }
}

// The edges of each chip's ranges are its own: what the F401 cannot run, the F405 can.
TEST(FirmwareClockPlan, AcceptsEachChipAtItsLimits)
{
    const struct {
        const char* name;
        clock_plan plan;
        const chip_limits& chip;
    } cases[] = {
        {"an F401 at 84 MHz, APB1 42", make_clock_plan(84000000, 2, 1, ""), stm32f401_limits},
        {"an F401 at 30 MHz without wait states", make_clock_plan(30000000, 1, 1, ""), stm32f401_limits},
        {"an F401 with more wait states than needed", with_wait_states(nucleo_hsi_plan, 3), stm32f401_limits},
        {"an F405 at 168 MHz", make_clock_plan(168000000, 4, 2, ""), stm32f405_limits},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(clock_plan_is_sound(c.plan, c.chip)) << c.name;
    }
    EXPECT_EQ(flash_latency_for(30000000), 0u);
    EXPECT_EQ(flash_latency_for(30000001), 1u);
    EXPECT_EQ(flash_latency_for(84000000), 2u);
    EXPECT_EQ(flash_latency_for(168000000), 5u);
}

}  // namespace
