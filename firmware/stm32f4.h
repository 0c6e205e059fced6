// The few STM32F4 registers the firmware touches, on every F4 alike (F401, F405, F411, F446): one
// struct per peripheral, laid over its registers at the peripheral's base address.
#pragma once

#include <stddef.h>
#include <stdint.h>

template <typename Peripheral>
inline Peripheral& peripheral_at(uintptr_t base)
{
    return *reinterpret_cast<Peripheral*>(base);
}

// Reads a register back, its value unused (and 0 under QEMU): the read completes only once the
// writes before it to the same peripheral have.
inline void read_back(const volatile uint32_t& reg)
{
    const uint32_t value = reg;
    (void)value;
}

// After the write that enables peripheral clocks in `enable` (RCC's AHB1ENR, APB1ENR or
// APB2ENR), before the first access to those peripherals: an F4 needs two AHB cycles (an APB
// peripheral 1 + its prescaler) between the two (the STM32F4 errata sheets: "Delay after an RCC
// peripheral clock enabling"). The dsb is the errata's workaround: the core goes on only once the
// write is done. The read of the same register behind it, as ST's library does it, adds a bus
// read's cycles that do not depend on where the core counts a write as done. Each costs a few
// cycles on a path that runs once.
inline void settle_clock_enable(const volatile uint32_t& enable)
{
    __asm__ volatile("dsb" ::: "memory");
    read_back(enable);
}

// The fewest and the most core cycles that a loop polling a peripheral register takes per read,
// on an F4 without flash wait states (every real clock here), by the Cortex-M4's instruction
// timings (its TRM, 3.3.1): the load 2, the bus's own wait states 0 to an estimated 4 (the AHB and
// APB bridges'), the test and its branch not taken 2, the count 1, the branch back 2 to 4 (a
// pipeline refill of 1 to 3). A bounded wait is counted in polls from the most, so that it lasts
// at most its time; the fewest says how much shorter it may be. A real board can count them with
// DWT_CYCCNT (firmware/README.md).
constexpr uint32_t register_poll_cycles_min = 7;
constexpr uint32_t register_poll_cycles_max = 13;

// Reset and clock control: the clock's source and dividers, the peripheral clock gates and the
// reset flags. Under QEMU RCC reads 0 and ignores writes, so every wait on one of its flags must
// be bounded.
struct rcc_registers {
    volatile uint32_t cr;  // 0x00
    volatile uint32_t pllcfgr;
    volatile uint32_t cfgr;  // 0x08
    volatile uint32_t cir;   // 0x0c
    volatile uint32_t unused_0x10[8];
    volatile uint32_t ahb1enr;  // 0x30
    volatile uint32_t unused_0x34[3];
    volatile uint32_t apb1enr;  // 0x40
    volatile uint32_t apb2enr;  // 0x44
    volatile uint32_t unused_0x48[11];
    volatile uint32_t csr;  // 0x74
};
static_assert(offsetof(rcc_registers, cfgr) == 0x08 && offsetof(rcc_registers, cir) == 0x0c &&
              offsetof(rcc_registers, ahb1enr) == 0x30 &&
              offsetof(rcc_registers, apb1enr) == 0x40 && offsetof(rcc_registers, apb2enr) == 0x44 &&
              offsetof(rcc_registers, csr) == 0x74);
inline rcc_registers& rcc()
{
    return peripheral_at<rcc_registers>(0x40023800);
}
constexpr uint32_t rcc_cr_hseon = 1u << 16;
constexpr uint32_t rcc_cr_hserdy = 1u << 17;
constexpr uint32_t rcc_cr_hsebyp = 1u << 18;    // HSE from an external clock, not a crystal
constexpr uint32_t rcc_cr_csson = 1u << 19;     // the clock security system: an NMI when HSE stops
constexpr uint32_t rcc_cfgr_sw_mask = 3u << 0;  // the clock chosen
constexpr uint32_t rcc_cfgr_sw_hsi = 0u << 0;
constexpr uint32_t rcc_cfgr_sw_hse = 1u << 0;
constexpr uint32_t rcc_cfgr_sws_mask = 3u << 2;  // the clock in use, as the hardware says
constexpr uint32_t rcc_cfgr_sws_hsi = 0u << 2;
constexpr uint32_t rcc_cfgr_sws_hse = 1u << 2;
constexpr uint32_t rcc_cfgr_hpre_mask = 0xfu << 4;  // AHB divider; 0: undivided
constexpr uint32_t rcc_cfgr_ppre1_shift = 10;       // APB1 divider, 3 bits
constexpr uint32_t rcc_cfgr_ppre2_shift = 13;       // APB2 divider, 3 bits
constexpr uint32_t rcc_cfgr_ppre_mask = 7u;
constexpr uint32_t rcc_cir_cssf = 1u << 7;           // HSE failed: the NMI's cause, until cleared
constexpr uint32_t rcc_cir_interrupt_enables = 0x3fu << 8;  // the ready interrupts' enables, kept on a write
constexpr uint32_t rcc_cir_cssc = 1u << 23;          // write 1: clear CSSF
constexpr uint32_t rcc_csr_rmvf = 1u << 24;      // write 1: clear the reset flags
constexpr uint32_t rcc_csr_iwdgrstf = 1u << 29;  // the last reset was the watchdog's
constexpr uint32_t rcc_ahb1enr_gpioaen = 1u << 0;
constexpr uint32_t rcc_apb1enr_usart2en = 1u << 17;
constexpr uint32_t rcc_apb2enr_usart1en = 1u << 4;

// The flash interface: only the access control register, for its wait states.
struct flash_registers {
    volatile uint32_t acr;
};
inline flash_registers& flash()
{
    return peripheral_at<flash_registers>(0x40023c00);
}
constexpr uint32_t flash_acr_latency_mask = 0xfu;

struct gpio_registers {
    volatile uint32_t moder;
    volatile uint32_t otyper;
    volatile uint32_t ospeedr;
    volatile uint32_t pupdr;
    volatile uint32_t idr;
    volatile uint32_t odr;
    volatile uint32_t bsrr;
    volatile uint32_t lckr;
    volatile uint32_t afr[2];  // alternate function of pins 0-7, then of pins 8-15
};
static_assert(offsetof(gpio_registers, bsrr) == 0x18 && offsetof(gpio_registers, afr) == 0x20);
inline gpio_registers& gpioa()
{
    return peripheral_at<gpio_registers>(0x40020000);
}
constexpr uint32_t gpio_mode_output = 1;
constexpr uint32_t gpio_mode_alternate = 2;
constexpr uint32_t gpio_pull_up = 1;  // PUPDR 01

struct usart_registers {
    volatile uint32_t sr;
    volatile uint32_t dr;
    volatile uint32_t brr;
    volatile uint32_t cr1;
    volatile uint32_t cr2;
    volatile uint32_t cr3;
};
static_assert(offsetof(usart_registers, cr3) == 0x14);
inline usart_registers& usart1()  // on APB2
{
    return peripheral_at<usart_registers>(0x40011000);
}
inline usart_registers& usart2()  // on APB1
{
    return peripheral_at<usart_registers>(0x40004400);
}
constexpr uint32_t usart_sr_pe = 1u << 0;   // parity error
constexpr uint32_t usart_sr_fe = 1u << 1;   // framing error: no stop bit where one belonged
constexpr uint32_t usart_sr_nf = 1u << 2;   // noise: the samples of a bit disagreed
constexpr uint32_t usart_sr_ore = 1u << 3;  // overrun: a byte came while the last one was unread
constexpr uint32_t usart_sr_rxne = 1u << 5;
constexpr uint32_t usart_sr_txe = 1u << 7;
constexpr uint32_t usart_cr1_re = 1u << 2;
constexpr uint32_t usart_cr1_te = 1u << 3;
constexpr uint32_t usart_cr1_rxneie = 1u << 5;
constexpr uint32_t usart_cr1_ue = 1u << 13;
constexpr int usart2_irq = 38;

// Set-enable and clear-enable are write-one registers: no read-modify-write, so no race with an
// interrupt handler.
struct nvic_registers {
    volatile uint32_t iser[8];  // write 1 to enable an interrupt
    volatile uint32_t unused_0x20[24];
    volatile uint32_t icer[8];  // write 1 to disable it
};
static_assert(offsetof(nvic_registers, icer) == 0x80);
inline nvic_registers& nvic()
{
    return peripheral_at<nvic_registers>(0xe000e100);
}

struct systick_registers {
    volatile uint32_t ctrl;
    volatile uint32_t load;
    volatile uint32_t val;
    volatile uint32_t calib;
};
inline systick_registers& systick()
{
    return peripheral_at<systick_registers>(0xe000e010);
}
constexpr uint32_t systick_ctrl_enable = 1u << 0;
constexpr uint32_t systick_ctrl_tickint = 1u << 1;
constexpr uint32_t systick_ctrl_processor_clock = 1u << 2;
constexpr uint32_t systick_ctrl_countflag = 1u << 16;  // set when the count reached 0; cleared by the read
constexpr uint32_t systick_load_max = 0xffffff;

inline void nvic_enable(int irq)
{
    nvic().iser[irq / 32] = 1u << (irq % 32);
}

inline void nvic_disable(int irq)
{
    nvic().icer[irq / 32] = 1u << (irq % 32);
}

// The independent watchdog, on the LSI (about 32 kHz): once started it cannot be stopped, and it
// resets the chip unless it is fed in time. QEMU does not emulate it (reads 0, ignores writes).
struct iwdg_registers {
    volatile uint32_t kr;   // key register
    volatile uint32_t pr;   // prescaler: LSI / (4 << pr)
    volatile uint32_t rlr;  // reload, 12 bits
    volatile uint32_t sr;   // an update of pr or rlr under way
};
inline iwdg_registers& iwdg()
{
    return peripheral_at<iwdg_registers>(0x40003000);
}
constexpr uint32_t iwdg_key_feed = 0xaaaa;
constexpr uint32_t iwdg_key_unlock = 0x5555;  // lets pr and rlr be written
constexpr uint32_t iwdg_key_start = 0xcccc;
constexpr uint32_t iwdg_reload_max = 0xfff;

// The debug unit's settings; reset only at power-on, so a debugger's outlive it. QEMU has nothing
// there: it reads 0 and drops writes.
struct dbgmcu_registers {
    volatile uint32_t idcode;
    volatile uint32_t cr;
    volatile uint32_t apb1_fz;
};
inline dbgmcu_registers& dbgmcu()
{
    return peripheral_at<dbgmcu_registers>(0xe0042000);
}
constexpr uint32_t dbgmcu_cr_dbg_sleep = 1u << 0;    // the debug port stays clocked in a wfi
constexpr uint32_t dbgmcu_cr_dbg_stop = 1u << 1;     // and in Stop mode
constexpr uint32_t dbgmcu_cr_dbg_standby = 1u << 2;  // and in Standby
constexpr uint32_t dbgmcu_cr_low_power_mask = dbgmcu_cr_dbg_sleep | dbgmcu_cr_dbg_stop | dbgmcu_cr_dbg_standby;
constexpr uint32_t dbgmcu_apb1_fz_dbg_iwdg_stop = 1u << 12;  // the watchdog stops while the core is halted

// Sleeps until an interrupt is pending. It wakes on one even while interrupts are masked
// (PRIMASK): then the handler runs only once they are unmasked again. The isb at once after the
// wfi makes the core fetch what follows again on the wake-up: with DBG_SLEEP set, an F4 may
// otherwise run a wrongly fetched instruction there (firmware/README.md names the erratum).
inline void wait_for_interrupt()
{
    __asm__ volatile("wfi\n"
                     "isb\n" ::: "memory");
}

// PRIMASK: no interrupt handler runs between these two, though interrupts still become pending.
inline void mask_interrupts()
{
    __asm__ volatile("cpsid i" ::: "memory");
}

inline void unmask_interrupts()
{
    __asm__ volatile("cpsie i" ::: "memory");
}
