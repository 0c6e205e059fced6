// What the start-up code hands over to: the firmware's loop, its three interrupt handlers and the
// end of every other exception and interrupt.
#pragma once

#include <stdint.h>

extern "C" {
/// The NMI, which on an F4 only the clock security system raises: a lost HSE.
void nmi_handler();
void systick_handler();
void usart2_handler();
/// A fault or an interrupt nobody asked for: `frame` is the stack the exception pushed (r0-r3,
/// r12, lr, pc, xpsr), `exception` its number (IPSR). Shows it and never returns.
[[noreturn]] void fault_stop(const uint32_t* frame, uint32_t exception);
}

[[noreturn]] void firmware_main();
