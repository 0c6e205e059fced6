// What the start-up code hands over to: the firmware's loop and its two interrupt handlers.
#pragma once

extern "C" {
void systick_handler();
void usart2_handler();
}

[[noreturn]] void firmware_main();
