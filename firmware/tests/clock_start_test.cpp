// The choice of the board's clock at start, on RCC and flash records of the test's own: what a
// chip whose HSE never comes (QEMU's RCC, which reads 0), one fed a clock, and one that will not
// switch are left with.

#include "clock_start.h"

#include <gtest/gtest.h>

namespace {

struct chip {
    rcc_registers rcc{};
    flash_registers flash{};
};

constexpr uint32_t cfgr_dividers =
    rcc_cfgr_hpre_mask | rcc_cfgr_ppre_mask << rcc_cfgr_ppre1_shift | rcc_cfgr_ppre_mask << rcc_cfgr_ppre2_shift;

TEST(FirmwareClockStart, StaysOnTheHsiAsAtResetWhenHseNeverComes)
{
    chip board;
    board.rcc.cr = 0x83;  // HSION, HSIRDY and the HSI's trim, as at reset
    board.rcc.cfgr = 0;
    EXPECT_EQ(start_clock(board.rcc, board.flash, nucleo_hse_plan), clock_source::hsi);
    EXPECT_EQ(board.rcc.cr, 0x83u) << "HSE, its clock security and its bypass off again";
    EXPECT_EQ(board.rcc.cfgr, 0u);
    EXPECT_EQ(board.flash.acr, 0u);
}

TEST(FirmwareClockStart, SwitchesToHseInBypassWhenItComes)
{
    chip board;
    board.rcc.cr = 0x83 | rcc_cr_hserdy;
    board.rcc.cfgr = rcc_cfgr_sws_hse;  // what the hardware says once switched
    board.flash.acr = 0x700;            // the caches' bits, kept
    EXPECT_EQ(start_clock(board.rcc, board.flash, nucleo_hse_plan), clock_source::hse);
    EXPECT_EQ(board.rcc.cr & (rcc_cr_hseon | rcc_cr_hsebyp | rcc_cr_csson), rcc_cr_hseon | rcc_cr_hsebyp | rcc_cr_csson)
        << "the clock security system on with HSE";
    EXPECT_EQ(board.rcc.cfgr & rcc_cfgr_sw_mask, rcc_cfgr_sw_hse);
    EXPECT_EQ(board.rcc.cfgr & cfgr_dividers, 0u) << "8 MHz: every bus undivided";
    EXPECT_EQ(board.flash.acr, 0x700u) << "8 MHz: no wait states";
}

// A faster plan's bus dividers and wait states, as a PLL's would be: APB1 /2 is PPRE1 100, APB2
// /1 is 000, AHB undivided; two wait states for 84 MHz.
TEST(FirmwareClockStart, SetsThePlansDividersAndWaitStates)
{
    constexpr clock_plan fast = make_clock_plan(84000000, 2, 1, "");
    static_assert(clock_plan_is_sound(fast, stm32f401_limits));
    chip board;
    board.rcc.cr = rcc_cr_hserdy;
    board.rcc.cfgr = rcc_cfgr_sws_hse | cfgr_dividers;
    EXPECT_EQ(start_clock(board.rcc, board.flash, fast), clock_source::hse);
    EXPECT_EQ(board.rcc.cfgr & cfgr_dividers, 4u << rcc_cfgr_ppre1_shift);
    EXPECT_EQ(board.flash.acr & flash_acr_latency_mask, 2u);
    EXPECT_EQ(apb_divider_bits(1), 0u);
    EXPECT_EQ(apb_divider_bits(4), 5u);
    EXPECT_EQ(apb_divider_bits(16), 7u);
}

// HSE ready, but the switch never shows in SWS: back on the HSI, HSE off, the dividers and wait
// states as they were.
TEST(FirmwareClockStart, GoesBackToTheHsiWhenTheSwitchDoesNotShow)
{
    constexpr clock_plan fast = make_clock_plan(84000000, 2, 1, "");
    chip board;
    board.rcc.cr = rcc_cr_hserdy;
    EXPECT_EQ(start_clock(board.rcc, board.flash, fast), clock_source::hsi);
    EXPECT_EQ(board.rcc.cr & (rcc_cr_hseon | rcc_cr_hsebyp | rcc_cr_csson), 0u);
    EXPECT_EQ(board.rcc.cfgr, rcc_cfgr_sw_hsi);
    EXPECT_EQ(board.flash.acr, 0u);
}

}  // namespace
