#include "terminal.h"

#include "stop_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include <termios.h>
#include <unistd.h>

namespace {

// Written before any handler is installed and only read afterwards: a handler may read them at
// any moment.
termios saved_settings;
termios raw_settings;
volatile sig_atomic_t settings_saved = 0;

// The dispositions found at start, and whether each signal is caught, by signal number. Changed
// only with the signals blocked, in main while it is the only thread.
std::array<struct sigaction, NSIG> found_actions;
std::array<bool, NSIG> caught{};
sigset_t mask_before_hold;
bool restore_at_exit = false;

// The two switches on their own, for the signal handlers: async-signal-safe, and nothing when no
// settings were saved.
void terminal_put_back()
{
    if (settings_saved != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    }
}

void terminal_make_raw_again()
{
    if (settings_saved != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    }
}

// The caught signals, for blocking them around a change of mode: every signal that ends the
// program from outside (host's ending_signal_set, the one list of every program), and the two of
// a stop.
void terminal_signal_set(sigset_t* set)
{
    ending_signal_set(set);
    sigaddset(set, SIGTSTP);
    sigaddset(set, SIGCONT);
}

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
    // The process ends once the handler returns, but a handler keeps errno all the same: what
    // the interrupted call left there is the last thing read before the end.
    const int saved_errno = errno;
    terminal_put_back();
    set_action(signal_number, SIG_DFL);
    // Blocked until the handler returns; then the default action ends the process.
    raise(signal_number);
    // cppcheck-suppress unreachableCode
    errno = saved_errno;
}

// Made raw only in the foreground: in the background the terminal is the shell's. A terminal that
// is not the process's controlling terminal (ENOTTY) has no foreground to lose: no job of a shell
// takes it meanwhile, so it is the program's again.
void make_raw_in_foreground()
{
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground == getpgrp() || (foreground < 0 && errno == ENOTTY)) {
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

// Blocks the signals in the calling thread, remembering its mask for take_terminal_signals.
void hold_terminal_signals()
{
    sigset_t held{};
    terminal_signal_set(&held);
    pthread_sigmask(SIG_BLOCK, &held, &mask_before_hold);
}

// Installs the handlers. Called with the terminal raw and before the threads start.
void catch_terminal_signals()
{
    sigset_t wanted{};
    terminal_signal_set(&wanted);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&wanted, signal_number) != 1) {
            continue;
        }
        sigaction(signal_number, nullptr, &found_actions[signal_number]);
        caught[signal_number] = found_actions[signal_number].sa_handler != SIG_IGN;
        if (!caught[signal_number]) {
            continue;
        }
        set_action(signal_number, signal_number == SIGTSTP   ? on_stop_signal
                                  : signal_number == SIGCONT ? on_continue
                                                             : on_ending_signal);
    }
}

// The dispositions found by catch_terminal_signals again. Called with the signals blocked.
void release_terminal_signals()
{
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (caught[signal_number]) {
            sigaction(signal_number, &found_actions[signal_number], nullptr);
            caught[signal_number] = false;
        }
    }
}

// For atexit, which takes no function with a result.
void restore_on_exit()
{
    terminal_restore();
}

}  // namespace

int terminal_enter_raw()
{
    // Held back from here on (take_terminal_signals): the mode and the handlers change together,
    // and the threads created next inherit the mask.
    hold_terminal_signals();
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return -1;
    }
    raw_settings = saved_settings;
    cfmakeraw(&raw_settings);
    // Keep output processing so that "\n" still starts the next message at the left margin.
    raw_settings.c_oflag |= OPOST;
    settings_saved = 1;
    const int result = tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    const int raw_errno = errno;
    catch_terminal_signals();
    // A way out through exit() puts the settings back too; one that returns from main has done
    // so already, and the second call does nothing.
    if (!restore_at_exit) {
        restore_at_exit = atexit(restore_on_exit) == 0;
    }
    errno = raw_errno;
    return result;
}

void take_terminal_signals()
{
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

int terminal_restore()
{
    sigset_t held{};
    terminal_signal_set(&held);
    // Held back while the handlers go and the settings come back; one that is pending then takes
    // its default action on a terminal already put back.
    sigset_t previous{};
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    release_terminal_signals();
    int result = 0;
    if (settings_saved != 0) {
        result = tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
        if (result == 0) {
            settings_saved = 0;
        }
    }
    const int restore_errno = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = restore_errno;
    return result;
}
