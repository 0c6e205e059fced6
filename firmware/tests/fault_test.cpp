// What a fault shows, on the host: the console's line for each kind of exception, whether the
// stacked frame may be read, the console's bound on each byte and the counts of the clock that
// runs, LD2's blink against the commands' own, and the watchdog that ends it all: its timeout
// against the start's waits, and its start on a record of the test's own.

#include "clock_plan.h"
#include "clock_start.h"
#include "fault_report.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(FirmwareFault, LineNamesTheExceptionAndTheAddress)
{
    const struct {
        uint32_t exception;
        bool pc_known;
        uint32_t pc;
        const char* line;
    } cases[] = {
        {3, true, 0x080001a4, "fault: HardFault, pc 0x080001a4\n"},
        {2, true, 0, "fault: NMI, pc 0x00000000\n"},
        {4, true, 0x20017ffe, "fault: MemManage, pc 0x20017ffe\n"},
        {5, true, 0xfffffff9, "fault: BusFault, pc 0xfffffff9\n"},
        {6, true, 0x0800abcd, "fault: UsageFault, pc 0x0800abcd\n"},
        {11, true, 1, "fault: SVCall, pc 0x00000001\n"},
        {12, true, 1, "fault: DebugMonitor, pc 0x00000001\n"},
        {14, true, 1, "fault: PendSV, pc 0x00000001\n"},
        {7, true, 1, "fault: exception 7, pc 0x00000001\n"},
        {16, true, 0x08000100, "fault: interrupt 0, pc 0x08000100\n"},
        {16 + 37, true, 0x08000100, "fault: interrupt 37, pc 0x08000100\n"},
        {16 + 84, true, 0x08000100, "fault: interrupt 84, pc 0x08000100\n"},
        {3, false, 0x12345678, "fault: HardFault, pc unknown\n"},
    };
    for (const auto& c : cases) {
        console_line line;
        fault_line(&line, c.exception, c.pc_known, c.pc);
        EXPECT_EQ(std::string(line.text), c.line);
        EXPECT_EQ(line.length, std::string(c.line).size());
    }
}

TEST(FirmwareFault, FrameIsReadOnlyWhenItLiesWholeInRam)
{
    constexpr uintptr_t begin = 0x20000000;
    constexpr uintptr_t end = 0x20018000;
    EXPECT_TRUE(fault_frame_readable(begin, begin, end));
    EXPECT_TRUE(fault_frame_readable(end - 32, begin, end));
    EXPECT_FALSE(fault_frame_readable(end - 28, begin, end)) << "the frame's last words past the end";
    EXPECT_FALSE(fault_frame_readable(begin - 32, begin, end)) << "a stack that ran out";
    EXPECT_FALSE(fault_frame_readable(begin + 2, begin, end)) << "misaligned";
    EXPECT_FALSE(fault_frame_readable(0, begin, end));
}

// The wait for the transmitter is a time, whatever the clock: at the most cycles a poll takes at
// most 1 ms a byte and less than 50 ms a line (firmware/README.md), at the fewest still several
// bytes at 115200 baud (87 us each), so that a console that works loses none. SysTick's reload
// for the blink is a pass of the same clock.
TEST(FirmwareFault, TransmitWaitKeepsItsBoundsOnEveryClock)
{
    const double byte_us = 10 * 1e6 / board_baud;
    for (const clock_plan* plan : {&nucleo_hse_plan, &nucleo_hsi_plan, &qemu_model_plan}) {
        SCOPED_TRACE(plan->console_text);
        const fault_clock clock = fault_clock_for(*plan);
        const double polls = clock.transmit_polls;
        const double longest_us = polls * register_poll_cycles_max * 1e6 / plan->sysclk_hz;
        const double shortest_us = polls * register_poll_cycles_min * 1e6 / plan->sysclk_hz;
        EXPECT_LE(longest_us, 1000.0);
        EXPECT_GT(longest_us, 990.0) << "no shorter than it need be";
        EXPECT_LT(longest_us * (console_line_size - 1), 50000.0) << "a whole line";
        EXPECT_GT(shortest_us, 5 * byte_us);
        EXPECT_EQ(clock.systick_reload, plan->systick_reload);
    }
    EXPECT_EQ(fault_transmit_polls(16000000), 1230u);
    EXPECT_EQ(fault_transmit_polls(8000000), 615u);
}

// The fault path takes HSE's counts only while SWS says the chip runs on HSE: a switch asked for
// but not made, a lost HSE (SWS back on the HSI) and QEMU's RCC, which reads 0, all count on the
// HSI.
TEST(FirmwareFault, CountsFollowTheClockThatRuns)
{
    const fault_clock by_clock[2] = {fault_clock_for(nucleo_hsi_plan), fault_clock_for(nucleo_hse_plan)};
    const struct {
        const char* name;
        uint32_t cfgr;
        const fault_clock* expected;
    } cases[] = {
        {"at reset, or under QEMU", 0, &by_clock[0]},
        {"on HSE", rcc_cfgr_sw_hse | rcc_cfgr_sws_hse, &by_clock[1]},
        {"HSE asked for, the HSI still running", rcc_cfgr_sw_hse | rcc_cfgr_sws_hsi, &by_clock[0]},
        {"on HSE, the buses' dividers set", rcc_cfgr_sw_hse | rcc_cfgr_sws_hse | 0xfc00u, &by_clock[1]},
        {"on the PLL, which the firmware never starts", 2u << 2, &by_clock[0]},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&fault_clock_running(by_clock, c.cfgr), c.expected) << c.name;
    }
    EXPECT_NE(by_clock[0].transmit_polls, by_clock[1].transmit_polls);
    EXPECT_NE(by_clock[0].systick_reload, by_clock[1].systick_reload);
}

// A command keeps LD2 on and off for its whole period, 50 ms at the fastest: the fault's flashes
// are shorter than that, and its steps uneven, so it cannot be taken for a command's blinking.
TEST(FirmwareFault, BlinkIsFasterThanAnyCommandAndUneven)
{
    int fastest_ms = blink_periods_ms[0];
    for (const int period : blink_periods_ms) {
        fastest_ms = std::min(fastest_ms, period);
    }
    bool uneven = false;
    for (std::size_t step = 0; step < std::size(fault_blink_ticks); ++step) {
        if (step % 2 == 0) {
            EXPECT_LT(static_cast<int>(fault_blink_ticks[step] * fault_blink_tick_ms), fastest_ms) << "flash " << step;
        }
        uneven = uneven || fault_blink_ticks[step] != fault_blink_ticks[0];
    }
    EXPECT_TRUE(uneven);
    EXPECT_EQ(std::size(fault_blink_ticks) % 2, 0u) << "each cycle ends with the LED off";
}

TEST(FirmwareWatchdog, TimesOutAfterAboutASecondOnAnyLsi)
{
    EXPECT_EQ(watchdog_divider, 32u);
    EXPECT_EQ(watchdog_reload, 999u);
    EXPECT_EQ(watchdog_timeout_ms_at(32000), 1000u);
    EXPECT_GT(watchdog_timeout_ms_at(lsi_max_hz), 600u);
    EXPECT_LT(watchdog_timeout_ms_at(lsi_min_hz), 2000u);
}

// The watchdog runs from the first instructions at reset, so the start's bounded waits come under
// it: on the clock the chip starts on, the waits for HSE and the switch and then the first pass
// end well before its shortest timeout (the fastest LSI), and the wait for its own settings well
// before its timeout at reset.
TEST(FirmwareWatchdog, OutlastsTheStartsBoundedWaits)
{
    for (const clock_plan* plan : {&nucleo_hsi_plan, &qemu_model_plan}) {
        SCOPED_TRACE(plan->console_text);
        const double start_ms = clock_start_wait_us_max(plan->sysclk_hz) / 1000.0 + board_pass_ms;
        EXPECT_LT(2 * start_ms, watchdog_timeout_ms_at(lsi_max_hz));
        EXPECT_LT(2 * watchdog_update_wait_us_max(plan->sysclk_hz) / 1000.0, watchdog_reset_timeout_ms_at(lsi_max_hz));
    }
    EXPECT_EQ(clock_start_wait_us_max(16000000), 81250u);
    EXPECT_EQ(watchdog_update_wait_us_max(16000000), 81250u);
    EXPECT_EQ(watchdog_timeout_ms_at(lsi_max_hz), 680u);
    EXPECT_EQ(watchdog_reset_timeout_ms_at(lsi_max_hz), 348u);
}

TEST(FirmwareWatchdog, StartSetsPrescalerAndReloadAndFeedsLast)
{
    iwdg_registers watchdog{};
    start_watchdog(watchdog);
    EXPECT_EQ(watchdog.pr, 3u);
    EXPECT_EQ(watchdog.rlr, 999u);
    EXPECT_EQ(watchdog.kr, iwdg_key_feed);
}

}  // namespace
