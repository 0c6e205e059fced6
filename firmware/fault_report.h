// What the fault handler shows: the exception's name and the address it came at, on the console,
// and a blink of LD2 that no command makes. Pure, for the host's tests; fault.cpp does the I/O.
#pragma once

#include "console_line.h"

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

/// How long the fault's console waits for USART1 to take each byte before it writes the byte
/// anyway: more than ten times the 87 us a byte takes at 115200 baud, and short enough that a
/// transmitter that never frees holds up the blink by less than a line's length of these.
constexpr uint32_t fault_transmit_wait_us = 1000;

/// Core cycles that one poll of the transmitter takes: the status read over the bus, its test,
/// the count and the loop's branch: 100000 polls come to some 44 ms at 16 MHz.
constexpr uint32_t fault_transmit_poll_cycles = 7;

/// The polls that take fault_transmit_wait_us on a core at `sysclk_hz`.
constexpr uint32_t fault_transmit_polls(uint32_t sysclk_hz)
{
    return static_cast<uint32_t>(uint64_t{sysclk_hz} * fault_transmit_wait_us / 1000000 / fault_transmit_poll_cycles);
}

/// LD2 after a fault, in 10 ms SysTick periods: on, off, on, then a long off. Flashes shorter than
/// the fastest command's 50 ms, and uneven: no command blinks so.
constexpr unsigned fault_blink_ticks[] = {3, 3, 3, 21};
/// The length of one step of fault_blink_ticks.
constexpr unsigned fault_blink_tick_ms = 10;
