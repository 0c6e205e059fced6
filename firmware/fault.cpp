// The end of a fault, or of an interrupt nobody asked for: shown on the console once, with the
// address it came at, and on LD2 in a blink of its own, until the watchdog, no longer fed, resets
// the chip (in about a second; it runs from the first instructions at reset, so a fault in the
// start ends so too). Nothing here relies on what the firmware set up, nor waits
// without bound: the fault may have come before the console, the LED or SysTick were started, or
// from one of them. It runs on a stack of its own (default_handler sets it), so that a stack
// pointer gone wrong, which may be the fault, is never pushed onto.

#include "board_pins.h"
#include "clock_plan.h"
#include "console_line.h"
#include "fault_report.h"
#include "firmware.h"
#include "image_clock.h"
#include "stm32f4.h"

extern "C" {
// From the linker script.
extern char _sram[];
extern char _estack[];
}

// The fault path's stack: fault_stop takes 64 bytes of it, and an NMI that comes meanwhile (a lost
// HSE) some 40 more. The linker script places it and gives its top to default_handler
// (_fault_stack_top).
[[gnu::section(".bss.fault_stack"), gnu::used]] alignas(8) char fault_stack[512];

// The fault path's counts on each clock the image runs on, the HSI's and then HSE's, chosen by
// RCC_CFGR's SWS when a fault comes: the firmware may not have chosen yet, or HSE may be lost
// since. Kept and named in the image (the linker script), so that the tests read the image's own.
extern "C" [[gnu::section(".rodata.fault_clocks"), gnu::used]] constinit const fault_clock fault_clocks[2] = {
    fault_clock_for(image_hsi_plan), fault_clock_for(image_hse_plan)};

namespace {

// Polled, and only on a console that the firmware has started: its baud rate is the firmware's.
void console_write(const char* text, uint32_t transmit_polls)
{
    const uint32_t on = usart_cr1_ue | usart_cr1_te;
    if ((usart1().cr1 & on) != on) {
        return;
    }
    for (unsigned i = 0; text[i] != '\0'; ++i) {
        for (uint32_t polls = 0; polls < transmit_polls && (usart1().sr & usart_sr_txe) == 0; ++polls) {
        }
        usart1().dr = static_cast<unsigned char>(text[i]);
    }
}

// SysTick without its interrupt: its count flag says each period's end. Started with a pass of
// the clock that runs if the firmware had not started it yet.
void start_ticks(uint32_t reload)
{
    if ((systick().ctrl & systick_ctrl_enable) == 0) {
        systick().load = reload;
        systick().val = 0;
    }
    systick().ctrl = systick_ctrl_enable | systick_ctrl_processor_clock;
}

void wait_ticks(unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        while ((systick().ctrl & systick_ctrl_countflag) == 0) {
        }
    }
}

}  // namespace

void fault_stop(const uint32_t* frame, uint32_t exception)
{
    mask_interrupts();
    const auto at = reinterpret_cast<uintptr_t>(frame);
    const bool readable =
        fault_frame_readable(at, reinterpret_cast<uintptr_t>(_sram), reinterpret_cast<uintptr_t>(_estack));
    const fault_clock& clock = fault_clock_running(fault_clocks, rcc().cfgr);
    console_line line;
    fault_line(&line, exception, readable, readable ? frame[6] : 0);
    console_write(line.text, clock.transmit_polls);

    rcc().ahb1enr = rcc().ahb1enr | rcc_ahb1enr_gpioaen;
    // As at start: a fault before the firmware started GPIOA would otherwise write MODER before
    // its clock runs, and never blink.
    settle_clock_enable(rcc().ahb1enr);
    set_pin_mode(led_pin, gpio_mode_output);
    start_ticks(clock.systick_reload);
    for (;;) {
        for (unsigned step = 0; step < sizeof fault_blink_ticks / sizeof fault_blink_ticks[0]; ++step) {
            set_led(step % 2 == 0);
            wait_ticks(fault_blink_ticks[step]);
        }
    }
}
