#include "stop_signals.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stopped_by = 0;  // the first stop signal that came
int wake_write_fd = -1;
pid_t own_pid = -1;
// A view, not a copy: row_of reads the caller's rows again at the end of the run.
std::span<const stop_signal> own_table;
sigset_t installed;

// SIGPIPE for a write into a pipe without a reader, SIGXFSZ for one past the file-size limit
// (RLIMIT_FSIZE): the kernel's answer to the program's own write, which then fails (EPIPE, EFBIG).
bool from_own_write(int signal_number, const siginfo_t* info)
{
    return (signal_number == SIGPIPE || signal_number == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
           info->si_pid == own_pid;
}

void on_stop_signal(int signal_number, siginfo_t* info, void*)
{
    if (from_own_write(signal_number, info)) {
        return;
    }
    // The interrupted code may be about to read errno, which the write below can change.
    const int saved = errno;
    if (stopped_by == 0) {
        stopped_by = signal_number;
    }
    const char byte = 0;
    // The write end does not block: with a full pipe the write fails, but the pipe is readable
    // already and the wake-up is not lost.
    const ssize_t ignored = write(wake_write_fd, &byte, 1);
    (void)ignored;
    errno = saved;
}

// The program's row for the signal, or the default one.
stop_signal row_of(int signal_number)
{
    for (const stop_signal& row : own_table) {
        if (row.number == signal_number) {
            return row;
        }
    }
    return {signal_number, false, false};
}

}  // namespace

void ending_signal_set(sigset_t* set)
{
    sigemptyset(set);
    for (const int signal_number : ending_signals) {
        sigaddset(set, signal_number);
    }
    // Added at run time because SIGRTMIN and SIGRTMAX need not be constants, as the ending_signals
    // array requires.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(set, signal_number);
    }
}

int stop_signals_install(std::span<const stop_signal> own_rows)
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    // Set before any handler goes in, since a signal can arrive as soon as the first sigaction
    // returns.
    wake_write_fd = ends[1];
    own_pid = getpid();
    own_table = own_rows;
    sigset_t ending{};
    ending_signal_set(&ending);
    sigemptyset(&installed);
    struct sigaction action {};
    action.sa_sigaction = on_stop_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&ending, signal_number) != 1) {
            continue;
        }
        struct sigaction found {};
        sigaction(signal_number, nullptr, &found);
        if (row_of(signal_number).always_caught || found.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
            sigaddset(&installed, signal_number);
        }
    }
    return ends[0];
}

int stop_signal_received()
{
    return stopped_by;
}

void stop_signals_drain(int wake_fd)
{
    char bytes[16];
    // Relies on the read end being non-blocking: once the pipe is empty, read returns -1 and the
    // loop ends.
    while (read(wake_fd, bytes, sizeof bytes) > 0) {
    }
}

void stop_signal_set(sigset_t* set)
{
    *set = installed;
}

int stop_signals_end(int status)
{
    const int signal_number = stopped_by;
    if (signal_number == 0) {
        return status;
    }
    if (row_of(signal_number).ends_with_status) {
        return status;
    }
    // The default goes back before the unblocking, so that a pending instance ends the process
    // instead of running the handler again.
    signal(signal_number, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    // Not reached for a signal whose default ends the process; 128 + N is what a shell shows.
    return 128 + signal_number;
}
