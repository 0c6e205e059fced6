// The pins of the board that the firmware and its fault handler share.
#pragma once

#include "stm32f4.h"

/// PA5: the user LED LD2 on a Nucleo.
constexpr int led_pin = 5;

/// Switches LD2 through the set/reset register: one write, nothing read back.
inline void set_led(bool on)
{
    gpioa().bsrr = on ? 1u << led_pin : 1u << (led_pin + 16);
}
