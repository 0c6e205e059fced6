// The board's clocks, each worked out in one place: for a clock the firmware runs on, the
// frequencies of the core and of the two buses, and all that is derived from them (the flash's
// wait states, the two serial ports' dividers, SysTick's reload for one pass). Every plan is
// checked here when it is made, so that no image is built on a clock that misses the baud rate or
// the pass.
#pragma once

#include "board_rules.h"

#include <stdint.h>

/// Both serial ports' baud rate, 8N1: the board's line (what kvo-link sets) and its console.
constexpr uint32_t board_baud = 115200;

/// Passes, and so SysTick periods, per second.
constexpr uint32_t passes_per_second = 1000 / board_pass_ms;
static_assert(1000 % board_pass_ms == 0, "a pass must be a whole number of SysTick periods per second");

/// A clock the board can run on, and what follows from it.
struct clock_plan {
    uint32_t sysclk_hz;     // the core's, which SysTick counts (AHB undivided)
    uint32_t apb1_divider;  // 1, 2, 4, 8 or 16
    uint32_t apb2_divider;
    uint32_t apb1_hz;          // USART2's, the board's line
    uint32_t apb2_hz;          // USART1's, the console
    uint32_t flash_latency;    // wait states for sysclk_hz at 2.7-3.6 V
    uint32_t line_brr;         // USART2's BRR for board_baud
    uint32_t console_brr;      // USART1's BRR for board_baud
    uint32_t systick_reload;   // one pass
    const char* console_text;  // what the console says of this clock at start
};

/// BRR for `baud` from a USART clock of `clock_hz`, oversampling by 16: the divider's mantissa and
/// its four fraction bits together are the clock over the baud rate, rounded.
constexpr uint32_t usart_brr_for(uint32_t clock_hz, uint32_t baud)
{
    return (clock_hz + baud / 2) / baud;
}

/// How far the baud rate that `brr` gives from `clock_hz` is off `baud`, in millionths.
constexpr uint32_t baud_error_ppm(uint32_t clock_hz, uint32_t brr, uint32_t baud)
{
    const uint64_t wanted = uint64_t{brr} * baud;  // clock_hz, were the rate exact
    const uint64_t off = clock_hz > wanted ? clock_hz - wanted : wanted - clock_hz;
    return static_cast<uint32_t>(off * 1000000 / wanted);
}

/// The HCLK that each flash wait state covers at 2.7-3.6 V, the range a Nucleo's 3.3 V is in, on
/// the F401 and the F405 alike (RM0368 table 6, RM0090 table 10): 0 wait states up to 30 MHz.
constexpr uint32_t hclk_per_wait_state_hz = 30000000;

/// The limits of one chip at 2.7-3.6 V.
struct chip_limits {
    uint32_t sysclk_max_hz;
    uint32_t apb1_max_hz;
    uint32_t apb2_max_hz;
    uint32_t hclk_per_wait_state_hz;
    uint32_t wait_states_max;  // what FLASH_ACR's LATENCY field holds
};

/// An STM32F401 (the Nucleo-F401RE's): RM0368 6.3.3 and table 6.
constexpr chip_limits stm32f401_limits{84000000, 42000000, 84000000, hclk_per_wait_state_hz, 15};
/// An STM32F405 (QEMU's netduinoplus2): RM0090 7.3.3 and table 10.
constexpr chip_limits stm32f405_limits{168000000, 42000000, 84000000, hclk_per_wait_state_hz, 7};

/// Flash wait states for an HCLK of `hclk_hz`, each wait state covering `step_hz` more.
constexpr uint32_t flash_latency_for(uint32_t hclk_hz, uint32_t step_hz = hclk_per_wait_state_hz)
{
    return (hclk_hz - 1) / step_hz;
}

/// The plan for a core at `sysclk_hz` (AHB undivided) and the two buses divided as given.
constexpr clock_plan make_clock_plan(uint32_t sysclk_hz, uint32_t apb1_divider, uint32_t apb2_divider,
                                     const char* console_text)
{
    const uint32_t apb1_hz = sysclk_hz / apb1_divider;
    const uint32_t apb2_hz = sysclk_hz / apb2_divider;
    return {sysclk_hz,
            apb1_divider,
            apb2_divider,
            apb1_hz,
            apb2_hz,
            flash_latency_for(sysclk_hz),
            usart_brr_for(apb1_hz, board_baud),
            usart_brr_for(apb2_hz, board_baud),
            sysclk_hz / passes_per_second - 1,
            console_text};
}

/// Whether an APB bus can be divided by `divider`.
constexpr bool is_apb_divider(uint32_t divider)
{
    return divider == 1 || divider == 2 || divider == 4 || divider == 8 || divider == 16;
}

/// Whether `plan` keeps within the limits of its chip (core, buses, enough wait states for its
/// core, at most what LATENCY holds), gives a pass without drift and both ports a baud
/// rate within 1 % (a receiver tolerates about 3 % in all, the other end's error included).
constexpr bool clock_plan_is_sound(const clock_plan& plan, const chip_limits& chip)
{
    return plan.sysclk_hz <= chip.sysclk_max_hz && is_apb_divider(plan.apb1_divider) &&
           is_apb_divider(plan.apb2_divider) && plan.apb1_hz <= chip.apb1_max_hz && plan.apb2_hz <= chip.apb2_max_hz &&
           plan.flash_latency >= flash_latency_for(plan.sysclk_hz, chip.hclk_per_wait_state_hz) &&
           plan.flash_latency <= chip.wait_states_max && plan.sysclk_hz % passes_per_second == 0 &&
           plan.systick_reload <= 0xffffff && plan.line_brr >= 16 && plan.line_brr <= 0xffff &&
           plan.console_brr >= 16 && plan.console_brr <= 0xffff &&
           baud_error_ppm(plan.apb1_hz, plan.line_brr, board_baud) < 10000 &&
           baud_error_ppm(plan.apb2_hz, plan.console_brr, board_baud) < 10000;
}

/// A Nucleo-F401RE from reset: the 16 MHz HSI (1 % at room temperature), both buses undivided.
constexpr clock_plan nucleo_hsi_plan = make_clock_plan(16000000, 1, 1, "clock: HSI 16 MHz, no HSE\n");
static_assert(clock_plan_is_sound(nucleo_hsi_plan, stm32f401_limits));

/// A Nucleo-F401RE on the 8 MHz clock that its ST-LINK feeds to HSE, both buses undivided.
constexpr clock_plan nucleo_hse_plan = make_clock_plan(8000000, 1, 1, "clock: HSE 8 MHz from the ST-LINK\n");
static_assert(clock_plan_is_sound(nucleo_hse_plan, stm32f401_limits));

/// QEMU's netduinoplus2 model only: QEMU runs the core and SysTick at a fixed 168 MHz and gives
/// its buses 42 and 84 MHz, whatever the firmware sets; the firmware starts no PLL, and on a real
/// chip this plan would be wrong (its HSI gives 16 MHz). Under QEMU the baud rate is ignored.
constexpr clock_plan qemu_model_plan = make_clock_plan(168000000, 4, 2, "clock: HSI, no HSE (QEMU: 168 MHz)\n");
static_assert(clock_plan_is_sound(qemu_model_plan, stm32f405_limits));
