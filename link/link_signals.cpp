#include "link_signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stop_requested = 0;
int wake_write_fd = -1;

void on_stop_signal(int)
{
    const int saved = errno;
    stop_requested = 1;
    const char byte = 0;
    const ssize_t ignored = write(wake_write_fd, &byte, 1);
    (void)ignored;
    errno = saved;
}

}  // namespace

int link_signals_install()
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    wake_write_fd = ends[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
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
