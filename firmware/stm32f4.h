// The few STM32F4 registers the firmware touches, on every F4 alike (F401, F405, F411, F446).
#pragma once

#include <stdint.h>

inline volatile uint32_t& mmio(uint32_t address)
{
    return *reinterpret_cast<volatile uint32_t*>(address);
}

// Reset and clock control: only the peripheral clock gates. Under QEMU RCC reads 0 and ignores
// writes, so nothing here may wait on one of its flags.
constexpr uint32_t rcc_ahb1enr = 0x40023830;
constexpr uint32_t rcc_apb1enr = 0x40023840;
constexpr uint32_t rcc_ahb1enr_gpioaen = 1u << 0;
constexpr uint32_t rcc_apb1enr_usart2en = 1u << 17;

constexpr uint32_t gpioa_moder = 0x40020000;
constexpr uint32_t gpioa_bsrr = 0x40020018;
constexpr uint32_t gpioa_afrl = 0x40020020;
constexpr uint32_t gpio_mode_output = 1;
constexpr uint32_t gpio_mode_alternate = 2;

constexpr uint32_t usart2_sr = 0x40004400;
constexpr uint32_t usart2_dr = 0x40004404;
constexpr uint32_t usart2_brr = 0x40004408;
constexpr uint32_t usart2_cr1 = 0x4000440c;
constexpr uint32_t usart2_cr2 = 0x40004410;
constexpr uint32_t usart2_cr3 = 0x40004414;
constexpr uint32_t usart_sr_ore = 1u << 3;
constexpr uint32_t usart_sr_rxne = 1u << 5;
constexpr uint32_t usart_sr_txe = 1u << 7;
constexpr uint32_t usart_cr1_re = 1u << 2;
constexpr uint32_t usart_cr1_te = 1u << 3;
constexpr uint32_t usart_cr1_rxneie = 1u << 5;
constexpr uint32_t usart_cr1_ue = 1u << 13;
constexpr int usart2_irq = 38;

constexpr uint32_t nvic_iser0 = 0xe000e100;  // write 1 to enable an interrupt
constexpr uint32_t nvic_icer0 = 0xe000e180;  // write 1 to disable it

constexpr uint32_t systick_ctrl = 0xe000e010;
constexpr uint32_t systick_load = 0xe000e014;
constexpr uint32_t systick_val = 0xe000e018;
constexpr uint32_t systick_ctrl_enable = 1u << 0;
constexpr uint32_t systick_ctrl_tickint = 1u << 1;
constexpr uint32_t systick_ctrl_processor_clock = 1u << 2;
constexpr uint32_t systick_load_max = 0xffffff;

// Set-enable and clear-enable are write-one registers: no read-modify-write, so no race with an
// interrupt handler.
inline void nvic_enable(int irq)
{
    mmio(nvic_iser0 + 4 * static_cast<uint32_t>(irq / 32)) = 1u << (irq % 32);
}

inline void nvic_disable(int irq)
{
    mmio(nvic_icer0 + 4 * static_cast<uint32_t>(irq / 32)) = 1u << (irq % 32);
}

inline void wait_for_interrupt()
{
    __asm__ volatile("wfi" ::: "memory");
}
