/*
 * Turns a signal number into text returned by value, trying the C library's abbreviation first,
 * then the real-time range, then the bare number.
 */
#include "signal_name.h"

#include <csignal>
#include <cstdio>

#include <string.h>

signal_name_text signal_name(int signal_number)
{
    signal_name_text name{};
    // Null for a number without an abbreviation.
    const char* const abbreviation = sigabbrev_np(signal_number);
    if (abbreviation != nullptr) {
        snprintf(name.text, sizeof name.text, "SIG%s", abbreviation);
    } else if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
        snprintf(name.text, sizeof name.text, "SIGRTMIN+%d", signal_number - SIGRTMIN);
    } else {
        snprintf(name.text, sizeof name.text, "signal %d", signal_number);
    }
    return name;
}
