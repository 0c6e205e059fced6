// The pins of the board that the firmware and its fault handler share.
#pragma once

#include "stm32f4.h"

#include <stdint.h>

/// PA5: the user LED LD2 on a Nucleo.
constexpr int led_pin = 5;

/// Sets the mode (MODER) of GPIOA's `pin`: gpio_mode_output or gpio_mode_alternate.
inline void set_pin_mode(int pin, uint32_t mode)
{
    const uint32_t shift = 2 * static_cast<uint32_t>(pin);
    gpioa().moder = (gpioa().moder & ~(3u << shift)) | (mode << shift);
}

/// Switches LD2 through the set/reset register: one write, nothing read back.
inline void set_led(bool on)
{
    gpioa().bsrr = on ? 1u << led_pin : 1u << (led_pin + 16);
}
