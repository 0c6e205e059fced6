#include "link_signals.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The documented two first: they stop the link whatever their disposition was at the start.
constexpr std::array<int, 8> stop_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
constexpr std::size_t always_caught = 2;
static_assert(stop_signals[0] == SIGINT && stop_signals[1] == SIGTERM);

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t stopped_by = 0;  // the first stop signal that came
int wake_write_fd = -1;
pid_t own_pid = -1;

bool from_own_write(int signal_number, const siginfo_t* info)
{
    return signal_number == SIGPIPE && info != nullptr && info->si_code == SI_USER && info->si_pid == own_pid;
}

void on_stop_signal(int signal_number, siginfo_t* info, void*)
{
    if (from_own_write(signal_number, info)) {
        return;
    }
    const int saved = errno;
    if (stop_requested == 0) {
        stopped_by = signal_number;
    }
    stop_requested = 1;
    const char byte = 0;
    const ssize_t ignored = write(wake_write_fd, &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

void link_stop_signal_set(sigset_t* set)
{
    sigemptyset(set);
    for (const int signal_number : stop_signals) {
        sigaddset(set, signal_number);
    }
}

int link_signals_install()
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    wake_write_fd = ends[1];
    own_pid = getpid();
    struct sigaction action {};
    action.sa_sigaction = on_stop_signal;
    // One handler at a time, and no SA_RESTART: a wait that a stop cuts short is not resumed.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        struct sigaction found {};
        sigaction(stop_signals[i], nullptr, &found);
        if (i < always_caught || found.sa_handler != SIG_IGN) {
            sigaction(stop_signals[i], &action, nullptr);
        }
    }
    return ends[0];
}

bool link_stop_requested()
{
    return stop_requested != 0;
}

void link_signals_drain(int wake_fd)
{
    char bytes[16];
    while (read(wake_fd, bytes, sizeof bytes) > 0) {
    }
}

int link_signals_end(int status)
{
    const int signal_number = stopped_by;
    if (signal_number == 0 || signal_number == SIGINT || signal_number == SIGTERM) {
        return status;
    }
    signal(signal_number, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    // Not reached for a signal whose default ends the process; 128 + N is what a shell shows.
    return 128 + signal_number;
}
