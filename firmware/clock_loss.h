// The loss of HSE while the board runs on it (the ST-LINK's clock stopped: the ST-LINK reset, or
// its USB unplugged on a board powered from E5V or VIN). With the clock security system on, the
// chip then switches itself to the HSI, stops HSE and raises the NMI until CSSF is cleared
// (RM0368 6.2.7); without it, the core would stop with its clock until the watchdog reset it. The
// dividers and wait states in RCC and flash stay the HSE plan's, so what follows from the core's
// and buses' frequencies is all the NMI has to change. The start turns the security on with HSE
// (clock_start.h). Written on register records, so that the host can run it.
#pragma once

#include "clock_plan.h"
#include "console_line.h"
#include "stm32f4.h"

#include <stdint.h>

/// Puts `plan`'s dividers into the line's and the console's USARTs and its reload into SysTick,
/// whose period under way ends on the old count (half a pass at most).
inline void put_clock_plan(usart_registers& line, usart_registers& console, systick_registers& ticks,
                           const clock_plan& plan)
{
    line.brr = plan.line_brr;
    console.brr = plan.console_brr;
    ticks.load = plan.systick_reload;
}

/// For the NMI: whether it came of a lost HSE (CSSF). If so, clears CSSF (else the NMI comes again
/// at once) and puts `hsi`'s plan into the serial ports and SysTick. An NMI of another cause
/// changes nothing.
inline bool take_clock_loss(rcc_registers& rcc, usart_registers& line, usart_registers& console,
                            systick_registers& ticks, const clock_plan& hsi)
{
    if ((rcc.cir & rcc_cir_cssf) == 0) {
        return false;
    }
    rcc.cir = (rcc.cir & rcc_cir_interrupt_enables) | rcc_cir_cssc;
    put_clock_plan(line, console, ticks, hsi);
    return true;
}

/// Whether HSE's plan, just put into the serial ports and SysTick as the start chose HSE, no
/// longer suits the chip: the clock security system armed itself with HSE's ready flag, so a loss
/// may have come before then, and the NMI's plan was overwritten by the start (`loss_noted`); or
/// the chip does not run on HSE (RCC_CFGR `cfgr`'s SWS) for a reason nothing noted.
constexpr bool hse_plan_undone(bool loss_noted, uint32_t cfgr)
{
    return loss_noted || (cfgr & rcc_cfgr_sws_mask) != rcc_cfgr_sws_hse;
}

/// Makes `line` what the console says once the clock is lost: "clock: HSE lost, now HSI 16
/// MHz\n", with the core's frequency of `now`, the plan it runs on since.
inline void clock_lost_line(console_line* line, const clock_plan& now)
{
    console_line_start(line);
    console_line_append(line, "clock: HSE lost, now HSI ");
    console_line_append_decimal(line, now.sysclk_hz / 1000000);
    console_line_append(line, " MHz\n");
}
