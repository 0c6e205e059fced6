// An image of its own on the firmware's start-up code, fault handler and linker script: it tells
// over USART2 whether .data was copied, .bss cleared and the static constructors run, one byte for
// each. Under QEMU a missing copy or constructor shows; RAM starts zeroed there, so .bss only
// can't. Then, on an 'f', it sends the address of an undefined instruction (eight hexadecimal
// digits) and runs it, with the console (USART1) on for the fault handler's line; on an 'm' it
// does the same with the main stack pointer first set outside RAM (0x30000100), where the core
// cannot stack the fault's frame. Either fault comes in its start-up, under the watchdog that the
// start-up code starts at reset as in the board's images and that the probe never feeds: QEMU
// does not emulate it, so only the log of the probe's writes shows it (a chip would reset the
// probe within two seconds, for it is meant for QEMU only).

#include "firmware.h"
#include "stm32f4.h"

extern "C" {
extern char probe_fault_at[];  // the undefined instruction's address, from its label below
}

namespace {

constexpr uint32_t data_pattern = 0x5eed1234;

volatile uint32_t copied = data_pattern;  // .data: correct only once copied from flash
volatile uint32_t cleared;                // .bss

struct constructed_marker {
    uint32_t seen_data;
    constructed_marker() : seen_data(copied) {}  // not constexpr: runs from .init_array
};

constructed_marker marker;

void put(char byte)
{
    while ((usart2().sr & usart_sr_txe) == 0) {
    }
    usart2().dr = static_cast<unsigned char>(byte);
}

char get()
{
    while ((usart2().sr & usart_sr_rxne) == 0) {
    }
    return static_cast<char>(usart2().dr);
}

// Nothing in the probe's memory: the core's pushes there end in a bus error.
constexpr uint32_t stack_outside_ram = 0x30000100;

// A UsageFault, which the core takes as a HardFault while UsageFault is not enabled; on a stack
// pointer of `stack` when that is not 0. Nothing after the msr may use the stack, and nothing does.
[[noreturn]] void undefined_instruction(uint32_t stack)
{
    __asm__ volatile("cbz %0, 1f\n"
                     "msr msp, %0\n"
                     "1:\n"
                     ".global probe_fault_at\n"
                     "probe_fault_at: udf #0\n" ::"l"(stack));
    __builtin_unreachable();
}

}  // namespace

void nmi_handler() {}

void systick_handler() {}

void usart2_handler() {}

void firmware_main()
{
    rcc().apb1enr = rcc().apb1enr | rcc_apb1enr_usart2en;
    // The receiver is on before the first byte goes out: whoever has read the report may send
    // 'f' at once, and a byte that comes while the receiver is off is lost.
    usart2().cr1 = usart_cr1_ue | usart_cr1_te | usart_cr1_re;
    put(copied == data_pattern ? 'd' : '-');
    put(cleared == 0 ? 'b' : '-');
    // Constructors run after .data is in place, so the marker saw the pattern.
    put(marker.seen_data == data_pattern ? 'c' : '-');

    rcc().apb2enr = rcc().apb2enr | rcc_apb2enr_usart1en;
    usart1().cr1 = usart_cr1_ue | usart_cr1_te;  // QEMU ignores the baud rate
    char command = 0;
    while (command != 'f' && command != 'm') {
        command = get();
    }
    const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(probe_fault_at));
    for (int shift = 28; shift >= 0; shift -= 4) {
        put("0123456789abcdef"[(at >> shift) & 0xfu]);
    }
    undefined_instruction(command == 'm' ? stack_outside_ram : 0);
}
