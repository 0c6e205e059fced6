// The board: the shared rules, one pass per SysTick tick, USART2 for the two pipes, the user LED,
// and USART1 for the board's own console.

#include "board_pass.h"
#include "board_pins.h"
#include "clock_loss.h"
#include "clock_plan.h"
#include "clock_start.h"
#include "console.h"
#include "firmware.h"
#include "image_clock.h"
#include "kvo_protocol.h"
#include "rx_queue.h"
#include "stm32f4.h"
#include "usart_error_report.h"
#include "usart_receive.h"
#include "watchdog.h"

namespace {

constexpr int usart_tx_pin = 2;     // PA2, USART2_TX: the ST-LINK's virtual COM port
constexpr int usart_rx_pin = 3;     // PA3, USART2_RX
constexpr int console_tx_pin = 9;   // PA9, USART1_TX: the console (D8 of the Arduino header)
constexpr int console_rx_pin = 10;  // PA10, USART1_RX (D2): nothing is read, the pin is the port's all the same
constexpr uint32_t usart_alternate_function = 7;  // AF7: USART1 and USART2 alike

rx_queue received;
usart_error_counts line_errors;  // USART2's, counted by its interrupt
volatile uint32_t ticks;         // SysTick periods since start, counted by its interrupt
volatile bool hse_lost;          // set by the NMI once, when the clock security system saw HSE stop
console console_out = console_initial;
usart_error_report line_errors_shown = usart_error_report_initial;  // the loop's only

void set_pin_alternate(int pin, uint32_t function)
{
    const uint32_t shift = 4 * static_cast<uint32_t>(pin % 8);
    volatile uint32_t& afr = gpioa().afr[pin / 8];
    afr = (afr & ~(0xfu << shift)) | (function << shift);
    set_pin_mode(pin, gpio_mode_alternate);
}

// A pull-up on an input that nothing else may hold: USART2's RX is driven by the ST-LINK only
// while the ST-LINK has power. Left floating (a board on E5V or VIN without its USB), it picks up
// noise, and the console shows framing and noise errors every second.
void set_pin_pull_up(int pin)
{
    const uint32_t shift = 2 * static_cast<uint32_t>(pin);
    gpioa().pupdr = (gpioa().pupdr & ~(3u << shift)) | (gpio_pull_up << shift);
}

// 8 data bits, no parity (CR1 M and PCE clear), 1 stop bit (CR2 STOP 00), no flow control.
void start_usart(usart_registers& usart, uint32_t brr, uint32_t cr1)
{
    usart.brr = brr;
    usart.cr2 = 0;
    usart.cr3 = 0;
    usart.cr1 = cr1;
}

void start_peripherals(const clock_plan& clock)
{
    rcc().ahb1enr = rcc().ahb1enr | rcc_ahb1enr_gpioaen;
    rcc().apb1enr = rcc().apb1enr | rcc_apb1enr_usart2en;
    rcc().apb2enr = rcc().apb2enr | rcc_apb2enr_usart1en;
    // One wait for all three: RCC's writes are done in order, so the last one's completion is
    // theirs too.
    settle_clock_enable(rcc().apb2enr);

    // On, as the controller shows it at start: the first event is 'o', so every event is a
    // change that shows.
    set_led(true);
    set_pin_mode(led_pin, gpio_mode_output);
    set_pin_alternate(usart_tx_pin, usart_alternate_function);
    set_pin_pull_up(usart_rx_pin);
    set_pin_alternate(usart_rx_pin, usart_alternate_function);
    set_pin_alternate(console_tx_pin, usart_alternate_function);
    set_pin_alternate(console_rx_pin, usart_alternate_function);

    start_usart(usart1(), clock.console_brr, usart_cr1_ue | usart_cr1_te);
    start_usart(usart2(), clock.line_brr, usart_cr1_ue | usart_cr1_te | usart_cr1_re | usart_cr1_rxneie);
    nvic_enable(usart2_irq);

    systick().load = clock.systick_reload;
    systick().val = 0;
    systick().ctrl = systick_ctrl_enable | systick_ctrl_tickint | systick_ctrl_processor_clock;
}

// The pipes' bytes are sent by polling: two bytes at most per pass, and QEMU never raises the
// transmit interrupt.
void usart_put(char byte)
{
    while ((usart2().sr & usart_sr_txe) == 0) {
    }
    usart2().dr = static_cast<unsigned char>(byte);
}

// Hands the console's next byte to USART1 if it is free; never waits for it.
void console_send()
{
    unsigned char byte = 0;
    if ((usart1().sr & usart_sr_txe) != 0 && console_take(&console_out, &byte)) {
        usart1().dr = byte;
    }
}

}  // namespace

void systick_handler()
{
    ticks = ticks + 1;
}

// Preempts everything, the fault path too; touches only what no one else writes after start.
void nmi_handler()
{
    if (take_clock_loss(rcc(), usart2(), usart1(), systick(), image_hsi_plan)) {
        hse_lost = true;
    }
}

void usart2_handler()
{
    if (usart_receive(usart2(), &received, &line_errors) == usart_received::held) {
        // Leave the byte in the data register and mask the interrupt until the loop has made
        // room: QEMU then holds back the next bytes, and a real line loses only what overruns,
        // never a byte already taken in. Masking it in the USART (RXNEIE) would not do: QEMU
        // keeps its interrupt line raised until the data register is read.
        nvic_disable(usart2_irq);
    }
}

void firmware_main()
{
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    uint32_t passes = 0;
    bool hse_loss_shown = false;
    // The debug unit and the watchdog are set by now (reset_handler).
    const clock_source source = start_clock(rcc(), flash(), image_hse_plan);
    const clock_plan& clock = source == clock_source::hse ? image_hse_plan : image_hsi_plan;
    start_peripherals(clock);
    // The clock security system watches HSE from its ready flag on: for a loss the NMI took before
    // now, its HSI plan was overwritten just now by HSE's, so it goes in again (and for a chip not
    // on HSE at all).
    if (source == clock_source::hse && hse_plan_undone(hse_lost, rcc().cfgr)) {
        put_clock_plan(usart2(), usart1(), systick(), image_hsi_plan);
        hse_lost = true;
    }
    console_put_text(&console_out, clock.console_text);
    if ((rcc().csr & rcc_csr_iwdgrstf) != 0) {
        console_put_text(&console_out, "reset by the watchdog\n");
    }
    rcc().csr = rcc().csr | rcc_csr_rmvf;
    for (;;) {
        // One pass per tick. Between passes the console's text goes out as fast as USART1 takes
        // it (about 87 us a byte at 115200 baud), and the loop sleeps only once it is all out: a
        // pass is never kept waiting for the console. The test for a due pass and the sleep run
        // with interrupts masked: a tick that comes after the test stays pending instead of being
        // handled before the wfi, and a pending interrupt wakes even a masked wfi, so the loop
        // never sleeps through a due pass (unmasked, it would sleep on until the next interrupt,
        // up to a whole tick late). The tick's handler runs as soon as they are unmasked.
        while (ticks == passes) {
            if (console_pending(&console_out)) {
                console_send();
                continue;
            }
            mask_interrupts();
            if (ticks == passes) {
                wait_for_interrupt();
            }
            unmask_interrupts();
        }
        passes = passes + 1;
        feed_watchdog(iwdg());
        if (hse_lost && !hse_loss_shown) {
            console_line line;
            clock_lost_line(&line, image_hsi_plan);
            // Tried again at the next pass while the console's queue is too full for it.
            hse_loss_shown = console_put_text(&console_out, line.text);
        }

        unsigned char command = 0;
        const bool has_command = rx_queue_take(&received, &command);
        if (has_command) {
            nvic_enable(usart2_irq);
        }
        const board_pass_output out = board_pass(&state, &elapsed_ms, has_command, command, board_bye::serve_on);
        if (out.reply != 0) {
            usart_put(out.reply);
        }
        if (out.event != 0) {
            set_led(out.event == event_led_on);
            usart_put(out.event);
        }
        // As the simulator prints: the message when the command is handled, the spinner's step
        // with the event.
        console_put_message(&console_out, out.message);
        if (out.event != 0) {
            console_turn_spinner(&console_out);
        }
        if (passes % passes_per_second == 0) {
            console_put_usart_errors(&console_out, &line_errors_shown, &line_errors);
        }
    }
}
