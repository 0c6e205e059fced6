// A signal as every message and report of ours names it: its abbreviation ("SIGINT"); a
// real-time signal, which has none of its own, by its place after SIGRTMIN ("SIGRTMIN+3"), as
// kill -l names it; any other number as "signal 99".
#pragma once

#include <cstddef>

/// Room for the longest name.
constexpr std::size_t signal_name_size = 24;

struct signal_name_text {
    char text[signal_name_size];
};

/// The name of `signal_number`.
signal_name_text signal_name(int signal_number);
