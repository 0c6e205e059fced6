#include "spinner.h"

#include <cstdio>

const char spinner_chars[5] = "|/-\\";
std::uint8_t spinner_index = 0;

void show_spinner()
{
    printf("\r%c", spinner_chars[spinner_index]);
    fflush(stdout);
    spinner_index = static_cast<std::uint8_t>((spinner_index + 1) % 4);
}
