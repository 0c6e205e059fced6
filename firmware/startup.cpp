// Vector table and reset: what runs before the firmware's main on a bare Cortex-M4.

#include "firmware.h"
#include "stm32f4.h"

#include <stdint.h>

extern "C" {
// From the linker script.
extern uint32_t _sidata[];
extern uint32_t _sdata[];
extern uint32_t _edata[];
extern uint32_t _sbss[];
extern uint32_t _ebss[];
extern char _estack[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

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

constexpr int exception_systick = 14;  // SysTick is exception 15; index 0 here is exception 1

constexpr vector_table make_vector_table()
{
    vector_table table{};
    table.initial_stack = _estack;
    table.exceptions[0] = reset_handler;
    for (int i = 1; i < 15; ++i) {
        table.exceptions[i] = default_handler;
    }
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

// A fault or an interrupt nobody asked for: stop here, where a debugger finds it.
void default_handler()
{
    for (;;) {
    }
}

void reset_handler()
{
    // Word by word on purpose: the linker script aligns these ends to four bytes, and there is no
    // library memcpy or memset to call.
    const uint32_t* from = _sidata;
    for (uint32_t* to = _sdata; to < _edata; ++to, ++from) {
        *to = *from;
    }
    for (uint32_t* to = _sbss; to < _ebss; ++to) {
        *to = 0;
    }
    for (void (**constructor)() = __init_array_start; constructor < __init_array_end; ++constructor) {
        (*constructor)();
    }
    firmware_main();
}
