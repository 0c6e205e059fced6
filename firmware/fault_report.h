// What the fault handler shows: the exception's name and the address it came at, on the console,
// and a blink of LD2 that no command makes, each counted on the clock that runs. Pure, for the
// host's tests; fault.cpp does the I/O.
#pragma once

#include "clock_plan.h"
#include "console_line.h"
#include "stm32f4.h"

#include <stdint.h>

/// The name of exception `number` (IPSR), or nullptr for an interrupt (16 and up) or a number
/// the core does not use.
constexpr const char* exception_name(uint32_t number)
{
    switch (number) {
    case 2:
        return "NMI";
    case 3:
        return "HardFault";
    case 4:
        return "MemManage";
    case 5:
        return "BusFault";
    case 6:
        return "UsageFault";
    case 11:
        return "SVCall";
    case 12:
        return "DebugMonitor";
    case 14:
        return "PendSV";
    case 15:
        return "SysTick";
    default:
        return nullptr;
    }
}

/// Where the stacked frame may be read: eight words within RAM. A fault from a stack that ran out
/// may leave the stack pointer outside it, and reading there would fault again.
constexpr bool fault_frame_readable(uintptr_t frame, uintptr_t ram_begin, uintptr_t ram_end)
{
    return frame % 4 == 0 && frame >= ram_begin && frame <= ram_end - 32;
}

/// Makes `line` the fault's line: "fault: HardFault, pc 0x080001a4\n", "fault: interrupt 37, pc
/// ...", or "pc unknown" when the frame could not be read (`pc_known` false).
inline void fault_line(console_line* line, uint32_t exception, bool pc_known, uint32_t pc)
{
    console_line_start(line);
    console_line_append(line, "fault: ");
    const char* const name = exception_name(exception);
    if (name != nullptr) {
        console_line_append(line, name);
    } else if (exception >= 16) {
        console_line_append(line, "interrupt ");
        console_line_append_decimal(line, exception - 16);
    } else {
        console_line_append(line, "exception ");
        console_line_append_decimal(line, exception);
    }
    if (pc_known) {
        console_line_append(line, ", pc ");
        console_line_append_hex(line, pc);
    } else {
        console_line_append(line, ", pc unknown");
    }
    console_line_append(line, "\n");
}

/// The longest the fault's console waits for USART1 to take each byte before it writes the byte
/// anyway: a byte takes 87 us at 115200 baud, and a transmitter that never frees holds up the
/// blink by a line's length of these, less than 50 ms.
constexpr uint32_t fault_transmit_wait_us = 1000;

/// The polls of the transmitter that last fault_transmit_wait_us at most on a core at `sysclk_hz`:
/// counted at register_poll_cycles_max a poll, so at the fewest cycles a poll takes the wait is
/// some half of it, still several bytes' time.
constexpr uint32_t fault_transmit_polls(uint32_t sysclk_hz)
{
    return static_cast<uint32_t>(uint64_t{sysclk_hz} * fault_transmit_wait_us / 1000000 / register_poll_cycles_max);
}

/// What the fault path counts in on one clock: the polls of the console's transmitter per byte,
/// and SysTick's reload for a step of the blink when the firmware had not started SysTick yet.
struct fault_clock {
    uint32_t transmit_polls;
    uint32_t systick_reload;
};

/// The fault path's counts on the clock of `plan`.
constexpr fault_clock fault_clock_for(const clock_plan& plan)
{
    return {fault_transmit_polls(plan.sysclk_hz), plan.systick_reload};
}

/// The counts of `by_clock` (the HSI's, then HSE's) for the clock that runs, as RCC_CFGR's SWS in
/// `cfgr` says: HSE's only while SWS says HSE, the HSI's otherwise (after a lost HSE, before the
/// firmware chose, and under QEMU, whose RCC reads 0).
constexpr const fault_clock& fault_clock_running(const fault_clock (&by_clock)[2], uint32_t cfgr)
{
    return by_clock[(cfgr & rcc_cfgr_sws_mask) == rcc_cfgr_sws_hse ? 1 : 0];
}

/// LD2 after a fault, in 10 ms SysTick periods: on, off, on, then a long off. Flashes shorter than
/// the fastest command's 50 ms, and uneven: no command blinks so.
constexpr unsigned fault_blink_ticks[] = {3, 3, 3, 21};
/// The length of one step of fault_blink_ticks: a pass, SysTick's period on every plan.
constexpr unsigned fault_blink_tick_ms = 10;
static_assert(fault_blink_tick_ms == board_pass_ms, "the blink counts SysTick's periods");
