// Vector table and reset: what runs before the firmware's main on a bare Cortex-M4.

#include "debug_unit.h"
#include "firmware.h"
#include "stm32f4.h"
#include "watchdog.h"

#include <stdint.h>

extern "C" {
// From the linker script.
extern uint32_t _sidata[];
extern uint32_t _sdata[];
extern uint32_t _edata[];
extern uint32_t _sbss[];
extern uint32_t _ebss[];
extern char _estack[];
// The constructor table's bounds keep the names that GNU linker scripts give them.
extern void (*__init_array_start[])();  // NOLINT(bugprone-reserved-identifier)
extern void (*__init_array_end[])();    // NOLINT(bugprone-reserved-identifier)

[[noreturn]] void reset_handler();
void default_handler();
}

namespace {

using handler = void (*)();

// The larger interrupt count of the two chips (F401: 85, F405: 82); an entry the chip lacks is
// never fetched.
constexpr int interrupt_count = 85;

struct vector_table {
    void* initial_stack;
    handler exceptions[15];  // reset, NMI, faults, ..., PendSV, SysTick
    handler interrupts[interrupt_count];
};

constexpr int exception_nmi = 1;       // NMI is exception 2; index 0 here is exception 1
constexpr int exception_systick = 14;  // SysTick is exception 15

constexpr vector_table make_vector_table()
{
    vector_table table{};
    table.initial_stack = _estack;
    table.exceptions[0] = reset_handler;
    for (int i = 1; i < 15; ++i) {
        table.exceptions[i] = default_handler;
    }
    table.exceptions[exception_nmi] = nmi_handler;
    table.exceptions[exception_systick] = systick_handler;
    for (handler& entry : table.interrupts) {
        entry = default_handler;
    }
    table.interrupts[usart2_irq] = usart2_handler;
    return table;
}

}  // namespace

// Placed at the start of flash by the linker script; constinit keeps it out of any start-up code.
[[gnu::section(".isr_vector"), gnu::used]] constinit const vector_table vectors = make_vector_table();

// A fault or an interrupt nobody asked for: handed to fault_stop with the frame the exception
// stacked (on the main stack, or on the process stack when bit 2 of EXC_RETURN in lr says so)
// and its number. The stack that faulted may be anywhere (PM0214 2.3.7: a push there in a
// HardFault locks the core up, with no line and no blink): before any push or branch the handler
// takes the old MSP and moves SP to the fault path's own stack, whose top the linker script gives.
// Naked: no prologue may touch the stack first.
[[gnu::naked]] void default_handler()
{
    __asm__ volatile("mrs r0, msp\n"
                     "movw r1, #:lower16:_fault_stack_top\n"
                     "movt r1, #:upper16:_fault_stack_top\n"
                     "msr msp, r1\n"
                     "tst lr, #4\n"
                     "it ne\n"
                     "mrsne r0, psp\n"
                     "mrs r1, ipsr\n"
                     "b fault_stop\n");
}

// The linker script's section bounds are separate symbols: count the words between them as
// addresses, since comparing pointers to different objects means nothing to the compiler.
template <typename T>
uint32_t count_between(const T* begin, const T* end)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(end) - reinterpret_cast<uintptr_t>(begin)) / sizeof(T));
}

void reset_handler()
{
    // Before anything else, the clock's start and the first wfi included: the debug unit as this
    // image wants it, whatever a debugger left there, and the watchdog, so that from here on a
    // fault or a wait that never ends ends in a reset. Neither needs RAM set up.
    start_debug_unit(dbgmcu(), image_debug_low_power);
    start_watchdog(iwdg());
    // Word by word on purpose: the linker script aligns these ends to four bytes, and there is no
    // library memcpy or memset to call.
    const uint32_t data_words = count_between(_sdata, _edata);
    for (uint32_t i = 0; i < data_words; ++i) {
        _sdata[i] = _sidata[i];
    }
    const uint32_t bss_words = count_between(_sbss, _ebss);
    for (uint32_t i = 0; i < bss_words; ++i) {
        _sbss[i] = 0;
    }
    const uint32_t constructors = count_between(__init_array_start, __init_array_end);
    for (uint32_t i = 0; i < constructors; ++i) {
        __init_array_start[i]();
    }
    firmware_main();
}
