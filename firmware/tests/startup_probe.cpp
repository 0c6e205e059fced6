// An image of its own on the firmware's start-up code and linker script: it tells over USART2
// whether .data was copied, .bss cleared and the static constructors run, one byte for each.
// Under QEMU a missing copy or constructor shows; RAM starts zeroed there, so .bss only can't.

#include "firmware.h"
#include "stm32f4.h"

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

}  // namespace

void systick_handler() {}

void usart2_handler() {}

void firmware_main()
{
    rcc().apb1enr = rcc().apb1enr | rcc_apb1enr_usart2en;
    usart2().cr1 = usart_cr1_ue | usart_cr1_te;
    put(copied == data_pattern ? 'd' : '-');
    put(cleared == 0 ? 'b' : '-');
    // Constructors run after .data is in place, so the marker saw the pattern.
    put(marker.seen_data == data_pattern ? 'c' : '-');
    for (;;) {
        wait_for_interrupt();
    }
}
