// The board: the shared rules, one pass per SysTick tick, USART2 for the two pipes and the user LED.

#include "board_pass.h"
#include "firmware.h"
#include "kvo_protocol.h"
#include "rx_queue.h"
#include "stm32f4.h"

// Build settings of each image.
#if !defined(KVO_FW_SYSCLK_HZ) || !defined(KVO_FW_USART_CLOCK_HZ) || !defined(KVO_FW_BAUD)
#error "set KVO_FW_SYSCLK_HZ, KVO_FW_USART_CLOCK_HZ and KVO_FW_BAUD for the image"
#endif

namespace {

constexpr uint32_t sysclk_hz = KVO_FW_SYSCLK_HZ;
constexpr uint32_t usart_clock_hz = KVO_FW_USART_CLOCK_HZ;
constexpr uint32_t baud = KVO_FW_BAUD;

constexpr uint32_t passes_per_second = 1000 / board_pass_ms;
static_assert(1000 % board_pass_ms == 0, "a pass must be a whole number of SysTick periods per second");
constexpr uint32_t systick_reload = sysclk_hz / passes_per_second - 1;
static_assert(sysclk_hz % passes_per_second == 0, "the pass would drift from its length");
static_assert(systick_reload <= systick_load_max, "SysTick counts 24 bits");

// Oversampling by 16: the divider's mantissa and its four fraction bits together are clock / baud.
constexpr uint32_t usart_brr = (usart_clock_hz + baud / 2) / baud;
static_assert(usart_brr >= 16 && usart_brr <= 0xffff, "baud rate out of reach of this clock");

constexpr int led_pin = 5;        // PA5: the user LED LD2 on a Nucleo
constexpr int usart_tx_pin = 2;   // PA2, USART2_TX: the ST-LINK's virtual COM port
constexpr int usart_rx_pin = 3;   // PA3, USART2_RX
constexpr uint32_t usart2_alternate_function = 7;

rx_queue received;
volatile uint32_t ticks;  // SysTick periods since start, counted by its interrupt

void set_pin_mode(int pin, uint32_t mode)
{
    const uint32_t shift = 2 * static_cast<uint32_t>(pin);
    mmio(gpioa_moder) = (mmio(gpioa_moder) & ~(3u << shift)) | (mode << shift);
}

void set_pin_alternate(int pin, uint32_t function)
{
    const uint32_t shift = 4 * static_cast<uint32_t>(pin);
    mmio(gpioa_afrl) = (mmio(gpioa_afrl) & ~(0xfu << shift)) | (function << shift);
}

void set_led(bool on)
{
    mmio(gpioa_bsrr) = on ? 1u << led_pin : 1u << (led_pin + 16);
}

void start_peripherals()
{
    mmio(rcc_ahb1enr) = mmio(rcc_ahb1enr) | rcc_ahb1enr_gpioaen;
    mmio(rcc_apb1enr) = mmio(rcc_apb1enr) | rcc_apb1enr_usart2en;
    // A read back gives the clock the two cycles it needs before the first register access. Its
    // value does not matter (and is 0 under QEMU).
    const uint32_t settled = mmio(rcc_apb1enr);
    (void)settled;

    set_pin_mode(led_pin, gpio_mode_output);
    set_led(false);
    set_pin_alternate(usart_tx_pin, usart2_alternate_function);
    set_pin_alternate(usart_rx_pin, usart2_alternate_function);
    set_pin_mode(usart_tx_pin, gpio_mode_alternate);
    set_pin_mode(usart_rx_pin, gpio_mode_alternate);

    // 8 data bits, no parity (CR1 M and PCE clear), 1 stop bit (CR2 STOP 00), no flow control.
    mmio(usart2_brr) = usart_brr;
    mmio(usart2_cr2) = 0;
    mmio(usart2_cr3) = 0;
    mmio(usart2_cr1) = usart_cr1_ue | usart_cr1_te | usart_cr1_re | usart_cr1_rxneie;
    nvic_enable(usart2_irq);

    mmio(systick_load) = systick_reload;
    mmio(systick_val) = 0;
    mmio(systick_ctrl) = systick_ctrl_enable | systick_ctrl_tickint | systick_ctrl_processor_clock;
}

// Transmit by polling: two bytes at most per pass, and QEMU never raises the transmit interrupt.
void usart_put(char byte)
{
    while ((mmio(usart2_sr) & usart_sr_txe) == 0) {
    }
    mmio(usart2_dr) = static_cast<unsigned char>(byte);
}

}  // namespace

void systick_handler()
{
    ticks = ticks + 1;
}

void usart2_handler()
{
    // Reading the status and then the data clears both the received flag and an overrun.
    if ((mmio(usart2_sr) & (usart_sr_rxne | usart_sr_ore)) == 0) {
        return;
    }
    if (rx_queue_full(&received)) {
        // Leave the byte in the data register and mask the interrupt until the loop has made
        // room: QEMU then holds back the next bytes, and a real line loses only what overruns,
        // never a byte already taken in. Masking it in the USART (RXNEIE) would not do: QEMU
        // keeps its interrupt line raised until the data register is read.
        nvic_disable(usart2_irq);
        return;
    }
    rx_queue_put(&received, static_cast<unsigned char>(mmio(usart2_dr)));
}

void firmware_main()
{
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    uint32_t passes = 0;
    start_peripherals();
    for (;;) {
        // One pass per tick. A tick that comes between the test and the sleep only delays its
        // pass: the count catches up at once, so no pass is lost.
        while (ticks == passes) {
            wait_for_interrupt();
        }
        passes = passes + 1;

        unsigned char command = 0;
        const bool has_command = rx_queue_take(&received, &command);
        if (has_command) {
            nvic_enable(usart2_irq);
        }
        const board_pass_output out = board_pass(&state, &elapsed_ms, has_command, command);
        if (out.reply != 0) {
            usart_put(out.reply);
        }
        if (out.event != 0) {
            set_led(out.event == event_led_on);
            usart_put(out.event);
        }
    }
}
