#include "pipe_wait_notice.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/time.h>
#include <unistd.h>

namespace {

// Set before the timer is armed and cleared after it is stopped: the handler only reads them.
const char* notice_line = nullptr;
std::size_t notice_length = 0;
bool armed = false;
struct sigaction action_before {};

void say_notice(int)
{
    const int saved = errno;
    const ssize_t ignored = write(STDERR_FILENO, notice_line, notice_length);
    (void)ignored;
    errno = saved;
}

}  // namespace

void arm_wait_notice(const char* line, int after_ms)
{
    if (armed || isatty(STDERR_FILENO) != 1) {
        return;
    }
    notice_line = line;
    notice_length = strlen(line);
    struct sigaction action {};
    action.sa_handler = say_notice;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGALRM, &action, &action_before) != 0) {
        return;
    }
    armed = true;
    itimerval once{};
    once.it_value.tv_sec = after_ms / 1000;
    once.it_value.tv_usec = static_cast<suseconds_t>(after_ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &once, nullptr);
}

void disarm_wait_notice()
{
    if (!armed) {
        return;
    }
    const itimerval stopped{};
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &action_before, nullptr);
    armed = false;
}
