#include "terminal_raw.h"

#include "terminal_signals.h"

#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace {
// Written before any handler is installed and only read afterwards: a handler may read them at
// any moment.
termios saved_settings;
termios raw_settings;
volatile sig_atomic_t settings_saved = 0;
}  // namespace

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

void set_terminal_raw(int restore)
{
    sigset_t held{};
    terminal_signal_set(&held);
    if (restore != 0) {
        // Held back while the handlers go and the settings come back; one that is pending then
        // takes its default action on a terminal already put back.
        sigset_t previous{};
        pthread_sigmask(SIG_BLOCK, &held, &previous);
        release_terminal_signals();
        terminal_put_back();
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return;
    }
    // Held back from here on (take_terminal_signals): the mode and the handlers change together,
    // and the threads created next inherit the mask.
    hold_terminal_signals();
    if (tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
        raw_settings = saved_settings;
        cfmakeraw(&raw_settings);
        // Keep output processing so that "\n" still starts the next message at the left margin.
        raw_settings.c_oflag |= OPOST;
        settings_saved = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
        catch_terminal_signals();
    }
}
