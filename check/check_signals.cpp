/*
 * Turns a stop signal into a byte in a pipe, so that a poll on the returned end wakes, and keeps
 * the number of the first such signal. The install must come first, since it opens that pipe; the
 * end comes last, since it may not return.
 */
#include "check_signals.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> stop_signals{SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopped_by = 0;
int wake_write_fd = -1;

void on_stop_signal(int signal_number)
{
    // write may set errno, which the interrupted code may be about to read.
    const int saved = errno;
    if (stopped_by == 0) {
        stopped_by = signal_number;
    }
    const char byte = 0;
    const ssize_t ignored = write(wake_write_fd, &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

int check_signals_install()
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    wake_write_fd = ends[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // With other signals held back, a second stop signal cannot cut in between the look at
    // stopped_by and its store.
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal_number : stop_signals) {
        struct sigaction found {};
        sigaction(signal_number, nullptr, &found);
        // SIGHUP ignored at the start (under nohup) stays ignored.
        if (signal_number != SIGHUP || found.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
    return ends[0];
}

int check_stop_signal()
{
    return stopped_by;
}

void check_signals_end()
{
    const int signal_number = stopped_by;
    if (signal_number == 0) {
        return;
    }
    // Default first, then unblocked: raised while blocked, the signal would only stay pending.
    signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);
}
