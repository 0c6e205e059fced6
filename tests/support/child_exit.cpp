/*
 * Waits for a child to end, sends it signals and reports how it ended. The wait alternates a
 * non-blocking wait4 with short pumps, so a child blocked on full output can still reach its exit.
 * Reaping sets `reaped` and `exit_status` together, and the other functions test `reaped` before
 * they use the pid, which the system may give to another process afterwards.
 */
#include "child_process.h"

#include "support_internal.h"

#include <algorithm>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvo_test {

bool wait_exit(child_process& child, milliseconds deadline)
{
    long cpu_ms = -1;
    return wait_exit(child, deadline, cpu_ms);
}

bool wait_exit(child_process& child, milliseconds deadline, long& cpu_ms)
{
    if (child.reaped) {
        return true;
    }
    const auto end = detail::clock_type::now() + deadline;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
        if (done == child.pid) {
            child.reaped = true;
            child.exit_status = status;
            // Seconds and microseconds are summed apart and need no carry: 1.9 s user and 2.3 s
            // system give 3000 + 1200 = 4200 ms.
            cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
            // Collect what the child wrote last, however much of it is still queued: the test holds
            // the pty's slave side open, so the end of the output is the first quiet moment.
            for (;;) {
                const std::size_t before = child.out_text.size() + child.err_text.size();
                pump(child, 50ms);
                if (child.out_text.size() + child.err_text.size() == before) {
                    break;
                }
            }
            return true;
        }
        if (detail::clock_type::now() >= end) {
            return false;
        }
        const bool open_streams = child.terminal.fd >= 0 || child.out.fd >= 0 || child.err.fd >= 0;
        if (open_streams) {
            // The 20 ms cap bounds how late an exit is noticed while the child stays silent.
            pump(child, std::min(milliseconds(20), milliseconds(detail::remaining_ms(end))));
        } else {
            usleep(10000);
        }
    }
}

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC defines a macro, Clang answers through __has_feature; the nested #if keeps compilers without
// __has_feature from parsing the call.
constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif
#else
constexpr bool under_thread_sanitizer = false;
#endif

}  // namespace

bool end_by_signal(child_process& child, int signal, milliseconds deadline)
{
    if (child.reaped) {
        return true;
    }
    kill(child.pid, signal);
    if (!under_thread_sanitizer) {
        return wait_exit(child, deadline);
    }
    const auto end = detail::clock_type::now() + deadline;
    for (;;) {
        // Taken before the wait, so it tells whether this was the last slice: with 10 s, signals
        // go out at about 0, 3, 6 and 9 s, and the last wait is 1 s.
        const milliseconds left(detail::remaining_ms(end));
        if (wait_exit(child, std::min(milliseconds(3000), left))) {
            return true;
        }
        if (left <= milliseconds(3000)) {
            return false;
        }
        // Not reaped, so the number is still the child's.
        kill(child.pid, signal);
    }
}

int exit_code(const child_process& child)
{
    if (!child.reaped || !WIFEXITED(child.exit_status)) {
        return -1;
    }
    return WEXITSTATUS(child.exit_status);
}

bool child_running(const child_process& child)
{
    if (child.reaped) {
        return false;
    }
    siginfo_t info{};
    // WNOWAIT leaves the exit status to be collected by wait4. With WNOHANG, a zero si_pid means
    // that nothing has ended yet.
    return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

}  // namespace kvo_test
