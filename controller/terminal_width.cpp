#include "terminal_width.h"

#include <atomic>
#include <csignal>

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Set by the handler in main, taken by the output thread: an atomic, since two threads share it,
// and a lock-free one, since a handler may touch nothing else.
std::atomic<bool> size_changed{true};
static_assert(std::atomic<bool>::is_always_lock_free);

// The output thread's own.
int columns = 0;
bool looked = false;

void on_window_change(int)
{
    size_changed.store(true);
}

void width_signal_set(sigset_t* set)
{
    sigemptyset(set);
    sigaddset(set, SIGWINCH);
}

}  // namespace

void terminal_width_watch()
{
    sigset_t held{};
    width_signal_set(&held);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    struct sigaction action{};
    action.sa_handler = on_window_change;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

void take_width_signal()
{
    sigset_t held{};
    width_signal_set(&held);
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

int terminal_columns(bool* resized)
{
    *resized = false;
    // Taken before the read: a change during it is seen at the next call.
    if (size_changed.exchange(false)) {
        winsize size{};
        columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
        *resized = looked && columns > 0;
        looked = true;
    }
    return columns;
}
