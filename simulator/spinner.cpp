/*
 * Overwrites one terminal cell per call, flushing because no newline would.
 */
#include "spinner.h"

#include <cstdio>

std::uint8_t spinner_index = 0;

void show_spinner()
{
    printf("\r%c", spinner_chars[spinner_index]);
    fflush(stdout);
    spinner_index = static_cast<std::uint8_t>(board_spinner_next(spinner_index));
}
