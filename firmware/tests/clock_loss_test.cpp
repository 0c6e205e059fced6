// The loss of HSE on register records of the test's own: when the start must put the HSI plan in
// again, the NMI's switch of every clock-dependent setting to the HSI plan, an NMI that is not the
// clock's, and the console's line.

#include "clock_loss.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A Nucleo running on HSE when its clock stops: RCC as the chip leaves it (on the HSI now, HSE
// off, CSSF set), the two serial ports and SysTick still on the HSE plan.
struct chip {
    rcc_registers rcc{};
    usart_registers line{};
    usart_registers console{};
    systick_registers ticks{};

    chip()
    {
        rcc.cr = 0x83 | rcc_cr_hsebyp | rcc_cr_csson;
        rcc.cir = rcc_cir_cssf;
        line.brr = nucleo_hse_plan.line_brr;
        line.cr1 = usart_cr1_ue | usart_cr1_te | usart_cr1_re | usart_cr1_rxneie;
        console.brr = nucleo_hse_plan.console_brr;
        console.cr1 = usart_cr1_ue | usart_cr1_te;
        ticks.load = nucleo_hse_plan.systick_reload;
        ticks.ctrl = systick_ctrl_enable | systick_ctrl_tickint | systick_ctrl_processor_clock;
    }
};

// Once the start has put HSE's plan into the serial ports and SysTick: HSE's plan stays only
// while no loss was noted and SWS says HSE.
TEST(FirmwareClockLoss, HsePlanIsUndoneByALossNotedOrAnotherClock)
{
    const struct {
        bool loss_noted;
        uint32_t cfgr;
        bool undone;
    } cases[] = {
        {false, rcc_cfgr_sws_hse | rcc_cfgr_sw_hse, false},
        {true, rcc_cfgr_sws_hse | rcc_cfgr_sw_hse, true},   // lost and noted before the peripherals started
        {false, rcc_cfgr_sws_hsi | rcc_cfgr_sw_hse, true},  // the chip went over to the HSI by itself
        {true, rcc_cfgr_sws_hsi | rcc_cfgr_sw_hse, true},
        {false, 2u << 2, true},                          // SWS on the PLL, which the firmware never starts
        {false, rcc_cfgr_sws_hse | 0xfffffff0u, false},  // the other fields do not count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hse_plan_undone(c.loss_noted, c.cfgr), c.undone)
            << "loss noted " << c.loss_noted << ", cfgr 0x" << std::hex << c.cfgr;
    }
}

TEST(FirmwareClockLoss, PlanPutIntoBothPortsAndSysTickAlone)
{
    chip board;
    put_clock_plan(board.line, board.console, board.ticks, nucleo_hsi_plan);
    EXPECT_EQ(board.line.brr, nucleo_hsi_plan.line_brr);
    EXPECT_EQ(board.console.brr, nucleo_hsi_plan.console_brr);
    EXPECT_EQ(board.ticks.load, nucleo_hsi_plan.systick_reload);
    EXPECT_EQ(board.line.cr1, usart_cr1_ue | usart_cr1_te | usart_cr1_re | usart_cr1_rxneie);
    EXPECT_EQ(board.ticks.ctrl, systick_ctrl_enable | systick_ctrl_tickint | systick_ctrl_processor_clock);
    EXPECT_EQ(board.rcc.cir, rcc_cir_cssf) << "RCC untouched";
}

TEST(FirmwareClockLoss, NmiClearsTheFlagAndPutsEverySettingOnTheHsiPlan)
{
    chip board;
    ASSERT_NE(nucleo_hse_plan.line_brr, nucleo_hsi_plan.line_brr);
    ASSERT_NE(nucleo_hse_plan.systick_reload, nucleo_hsi_plan.systick_reload);
    EXPECT_TRUE(take_clock_loss(board.rcc, board.line, board.console, board.ticks, nucleo_hsi_plan));
    EXPECT_EQ(board.rcc.cir, rcc_cir_cssc) << "CSSC written alone: no ready flag cleared by the way";
    EXPECT_EQ(board.line.brr, 139u) << "16 MHz / 115200";
    EXPECT_EQ(board.console.brr, 139u);
    EXPECT_EQ(board.ticks.load, 159999u) << "10 ms at 16 MHz";
    EXPECT_EQ(board.line.cr1, usart_cr1_ue | usart_cr1_te | usart_cr1_re | usart_cr1_rxneie) << "the port left on";
    EXPECT_EQ(board.console.cr1, usart_cr1_ue | usart_cr1_te);
    EXPECT_EQ(board.ticks.ctrl, systick_ctrl_enable | systick_ctrl_tickint | systick_ctrl_processor_clock);
    EXPECT_EQ(board.rcc.cr, 0x83 | rcc_cr_hsebyp | rcc_cr_csson) << "RCC is the chip's to switch";
}

TEST(FirmwareClockLoss, NmiKeepsTheReadyInterruptsEnabled)
{
    chip board;
    const uint32_t enables = 1u << 8 | 1u << 12;  // LSIRDYIE, PLLRDYIE
    board.rcc.cir = rcc_cir_cssf | enables | 1u << 0;
    EXPECT_TRUE(take_clock_loss(board.rcc, board.line, board.console, board.ticks, nucleo_hsi_plan));
    EXPECT_EQ(board.rcc.cir, enables | rcc_cir_cssc);
}

TEST(FirmwareClockLoss, NmiOfAnotherCauseChangesNothing)
{
    chip board;
    board.rcc.cir = 0;
    EXPECT_FALSE(take_clock_loss(board.rcc, board.line, board.console, board.ticks, nucleo_hsi_plan));
    EXPECT_EQ(board.rcc.cir, 0u);
    EXPECT_EQ(board.line.brr, nucleo_hse_plan.line_brr);
    EXPECT_EQ(board.console.brr, nucleo_hse_plan.console_brr);
    EXPECT_EQ(board.ticks.load, nucleo_hse_plan.systick_reload);
}

TEST(FirmwareClockLoss, ConsoleSaysTheClockWasLostAndWhichRunsNow)
{
    console_line line;
    clock_lost_line(&line, nucleo_hsi_plan);
    EXPECT_EQ(std::string(line.text), "clock: HSE lost, now HSI 16 MHz\n");
}

}  // namespace
