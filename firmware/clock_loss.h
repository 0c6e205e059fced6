// The loss of HSE while the board runs on it (the ST-LINK's clock stopped: the ST-LINK reset, or
// its USB unplugged on a board powered from E5V or VIN). With the clock security system on, the
// chip then switches itself to the HSI, stops HSE and raises the NMI until CSSF is cleared
// (RM0368 6.2.7); without it, the core would stop with its clock until the watchdog reset it. The
// dividers and wait states in RCC and flash stay the HSE plan's, so what follows from the core's
// and buses' frequencies is all the NMI has to change. Written on register records, so that the
// host can run it.
#pragma once

#include "clock_plan.h"
#include "console_line.h"
#include "stm32f4.h"

#include <stdint.h>

/// Turns the clock security system on. Called once HSE is the clock and the serial ports and
/// SysTick run on its plan: an NMI before then would find those settings not yet made.
inline void start_clock_security(rcc_registers& rcc)
{
    rcc.cr = rcc.cr | rcc_cr_csson;
}

/// For the NMI: whether it came of a lost HSE (CSSF). If so, clears CSSF (else the NMI comes again
/// at once) and puts `hsi`'s dividers into the line's and the console's USARTs and its reload into
/// SysTick, whose period under way ends on the old count (half a pass at most). An NMI of another
/// cause changes nothing.
inline bool take_clock_loss(rcc_registers& rcc, usart_registers& line, usart_registers& console,
                            systick_registers& ticks, const clock_plan& hsi)
{
    if ((rcc.cir & rcc_cir_cssf) == 0) {
        return false;
    }
    rcc.cir = (rcc.cir & rcc_cir_interrupt_enables) | rcc_cir_cssc;
    line.brr = hsi.line_brr;
    console.brr = hsi.console_brr;
    ticks.load = hsi.systick_reload;
    return true;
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
