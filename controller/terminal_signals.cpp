#include "terminal_signals.h"

#include "terminal_raw.h"

#include <array>
#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace {

constexpr std::array<int, 6> caught_signals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT};
constexpr std::size_t stop_row = 4;
static_assert(caught_signals[stop_row] == SIGTSTP);

// The dispositions found at start, and whether each signal is caught, in the order of
// caught_signals. Changed only with the signals blocked, in main while it is the only thread.
std::array<struct sigaction, caught_signals.size()> found_actions;
std::array<bool, caught_signals.size()> caught{};
sigset_t mask_before_hold;

void set_action(int signal_number, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    // Only main takes the signals, and its joins do not mind one; SA_RESTART all the same, so that
    // a handler that returns (TSTP, CONT) never cuts a system call short.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void on_ending_signal(int signal_number)
{
    terminal_put_back();
    set_action(signal_number, SIG_DFL);
    // Blocked until the handler returns; then the default action ends the process.
    raise(signal_number);
}

void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    terminal_put_back();
    set_action(signal_number, SIG_DFL);
    raise(signal_number);
    // raise returns here: the signal stays blocked until the handler returns, and the process
    // stops only then (and runs on after SIGCONT).
    // cppcheck-suppress unreachableCode
    errno = saved_errno;
}

void on_continue(int)
{
    const int saved_errno = errno;
    // Made raw only in the foreground: in the background the terminal is the shell's.
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        terminal_make_raw_again();
    }
    if (caught[stop_row]) {
        set_action(SIGTSTP, on_stop_signal);
    }
    errno = saved_errno;
}

}  // namespace

void terminal_signal_set(sigset_t* set)
{
    sigemptyset(set);
    for (const int signal_number : caught_signals) {
        sigaddset(set, signal_number);
    }
}

void hold_terminal_signals()
{
    sigset_t held{};
    terminal_signal_set(&held);
    pthread_sigmask(SIG_BLOCK, &held, &mask_before_hold);
}

void take_terminal_signals()
{
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void catch_terminal_signals()
{
    for (std::size_t i = 0; i < caught_signals.size(); ++i) {
        sigaction(caught_signals[i], nullptr, &found_actions[i]);
        caught[i] = found_actions[i].sa_handler != SIG_IGN;
        if (!caught[i]) {
            continue;
        }
        const int signal_number = caught_signals[i];
        set_action(signal_number, signal_number == SIGTSTP   ? on_stop_signal
                                  : signal_number == SIGCONT ? on_continue
                                                             : on_ending_signal);
    }
}

void release_terminal_signals()
{
    for (std::size_t i = 0; i < caught_signals.size(); ++i) {
        if (caught[i]) {
            sigaction(caught_signals[i], &found_actions[i], nullptr);
            caught[i] = false;
        }
    }
}
