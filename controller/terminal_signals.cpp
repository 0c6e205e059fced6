#include "terminal_signals.h"

#include "terminal_raw.h"

#include <array>
#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace {

constexpr std::array<int, 6> caught_signals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT};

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

// Made raw only in the foreground: in the background the terminal is the shell's.
void make_raw_in_foreground()
{
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        terminal_make_raw_again();
    }
}

void on_stop_signal(int signal_number)
{
    const int saved_errno = errno;
    terminal_put_back();
    set_action(signal_number, SIG_DFL);
    raise(signal_number);
    // Pending until the handler's mask lets it in: there the process stops, and runs on from there
    // after SIGCONT; or the kernel discards it, as it does for a process of an orphaned process
    // group, and the call returns at once. Either way the program goes on here, and takes its
    // terminal and the next stop back. SIGCONT, blocked meanwhile, has its handler run next.
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    sigset_t handler_mask{};
    pthread_sigmask(SIG_UNBLOCK, &stop, &handler_mask);
    pthread_sigmask(SIG_SETMASK, &handler_mask, nullptr);
    set_action(signal_number, on_stop_signal);
    make_raw_in_foreground();
    errno = saved_errno;
}

// After a stop by a signal that is not caught (SIGSTOP, or SIGTTIN for a read in the background),
// and after a SIGTSTP the program went on from in the background: `fg` finds the terminal the
// shell's. After a SIGTSTP continued in the foreground it is raw already, and made raw once more.
void on_continue(int)
{
    const int saved_errno = errno;
    make_raw_in_foreground();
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
