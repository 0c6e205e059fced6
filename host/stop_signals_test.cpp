// The stop signals in a child process of the test's, row by row: the signal remembered, one
// ignored at the start left so unless the table always catches it, the program's own SIGPIPE and
// SIGXFSZ let pass (its write fails instead) while another process's stops it, and how the
// program ends: with its status, or by the signal.
#include "stop_signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Two programs of different kinds, as the tables' columns allow them: one that ends with its own
// status after SIGINT and SIGTERM, and one that ends by every signal. A signal of the shared list
// that a table does not name takes the default row.
constexpr std::array<stop_signal, 3> status_after_two{{
    {SIGINT, true, true},
    {SIGTERM, true, true},
    {SIGHUP, false, false},
}};
constexpr std::array<stop_signal, 4> by_every_signal{{
    {SIGINT, true, false},
    {SIGTERM, true, false},
    {SIGHUP, false, false},
    {SIGPIPE, false, false},
}};

constexpr int child_status = 7;
constexpr int not_stopped = 99;

// A write of the child's own that the kernel answers with a signal to the child itself.
enum class own_write {
    none,
    into_a_pipe_without_a_reader,  // SIGPIPE, and EPIPE
    past_the_file_size_limit,      // SIGXFSZ, and EFBIG
};

// The write, in the child: true when it failed as it must.
bool write_own(own_write kind)
{
    const char byte = 0;
    if (kind == own_write::into_a_pipe_without_a_reader) {
        int ends[2];
        if (pipe(ends) != 0) {
            return false;
        }
        close(ends[0]);
        return write(ends[1], &byte, 1) == -1 && errno == EPIPE;
    }
    const int fd = open("/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const rlimit none{0, RLIM_INFINITY};
    if (fd < 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) {
        return false;
    }
    return write(fd, &byte, 1) == -1 && errno == EFBIG;
}

// In the child: the signals in `ignored` ignored, the table installed, its own write `written`,
// then "ready" said; waits up to 30 s for a stop, says which signal it was, and ends through
// stop_signals_end. SIGXFSZ starts at its default, whatever the test's runner left it at, and no
// core is dumped for it.
[[noreturn]] void run_child(std::span<const stop_signal> table, const std::vector<int>& ignored, own_write written,
                            int report_fd)
{
    signal(SIGXFSZ, SIG_DFL);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const int number : ignored) {
        signal(number, SIG_IGN);
    }
    const int wake = stop_signals_install(table);
    if (written != own_write::none && !write_own(written)) {
        _exit(not_stopped);
    }
    const int ready = 0;
    if (write(report_fd, &ready, sizeof ready) != sizeof ready) {
        _exit(not_stopped);
    }
    // Short waits, so that a signal held back by a sanitizer's run-time comes in at the next one.
    for (int waited = 0; stop_signal_received() == 0 && waited < 300; ++waited) {
        pollfd entry{wake, POLLIN, 0};
        poll(&entry, 1, 100);
    }
    stop_signals_drain(wake);
    const int received = stop_signal_received();
    if (write(report_fd, &received, sizeof received) != sizeof received || received == 0) {
        _exit(not_stopped);
    }
    _exit(stop_signals_end(child_status));
}

// Reads one int from the child within 20 s, sending it `signals` first and again every 2 s
// while nothing has come: ThreadSanitizer's run-time now and then holds a signal back for good.
// -1 when nothing came.
int read_report(int fd, pid_t child, const std::vector<int>& signals)
{
    for (int tries = 0; tries < 10; ++tries) {
        for (const int number : signals) {
            kill(child, number);
        }
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 2000) == 1) {
            int value = -1;
            return read(fd, &value, sizeof value) == sizeof value ? value : -1;
        }
    }
    return -1;
}

TEST(StopSignals, TheSignalIsRememberedAndEndsTheProgramAsItsRowSays)
{
    constexpr own_write no_write = own_write::none;
    constexpr own_write pipe_write = own_write::into_a_pipe_without_a_reader;
    constexpr own_write file_write = own_write::past_the_file_size_limit;
    const struct {
        const char* name;
        std::span<const stop_signal> table;
        std::vector<int> ignored;  // at the start
        own_write written;
        std::vector<int> sent;
        int remembered;
        int ended_by;  // 0: exited with child_status
    } table[] = {
        {"SIGINT, status kept", status_after_two, {}, no_write, {SIGINT}, SIGINT, 0},
        {"SIGTERM, status kept", status_after_two, {}, no_write, {SIGTERM}, SIGTERM, 0},
        {"SIGHUP, ended by it", status_after_two, {}, no_write, {SIGHUP}, SIGHUP, SIGHUP},
        {"SIGINT, ended by it", by_every_signal, {}, no_write, {SIGINT}, SIGINT, SIGINT},
        {"SIGHUP ignored stays so", status_after_two, {SIGHUP}, no_write, {SIGHUP, SIGTERM}, SIGTERM, 0},
        {"SIGHUP ignored, SIGTERM ends it", by_every_signal, {SIGHUP}, no_write, {SIGHUP, SIGTERM}, SIGTERM, SIGTERM},
        {"SIGINT ignored is caught all the same", status_after_two, {SIGINT}, no_write, {SIGINT}, SIGINT, 0},
        {"its own SIGPIPE passes", by_every_signal, {}, pipe_write, {SIGTERM}, SIGTERM, SIGTERM},
        {"another's SIGPIPE stops it", by_every_signal, {}, no_write, {SIGPIPE}, SIGPIPE, SIGPIPE},
        {"its own SIGXFSZ passes", by_every_signal, {}, file_write, {SIGTERM}, SIGTERM, SIGTERM},
        {"its own SIGXFSZ passes, status kept", status_after_two, {}, file_write, {SIGTERM}, SIGTERM, 0},
        {"another's SIGXFSZ stops it", by_every_signal, {}, no_write, {SIGXFSZ}, SIGXFSZ, SIGXFSZ},
        {"SIGUSR1, not in the table, ends it", status_after_two, {}, no_write, {SIGUSR1}, SIGUSR1, SIGUSR1},
        {"SIGVTALRM, not in the table, ends it", by_every_signal, {}, no_write, {SIGVTALRM}, SIGVTALRM, SIGVTALRM},
        {"a real-time signal ends it", status_after_two, {}, no_write, {SIGRTMIN + 2}, SIGRTMIN + 2, SIGRTMIN + 2},
        {"SIGUSR2 ignored stays so", status_after_two, {SIGUSR2}, no_write, {SIGUSR2, SIGTERM}, SIGTERM, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            run_child(row.table, row.ignored, row.written, report[1]);
        }
        close(report[1]);
        EXPECT_EQ(read_report(report[0], child, {}), 0) << "not ready";
        EXPECT_EQ(read_report(report[0], child, row.sent), row.remembered);
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (row.ended_by == 0) {
            ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
            EXPECT_EQ(WEXITSTATUS(status), child_status);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
            EXPECT_EQ(WTERMSIG(status), row.ended_by);
        }
    }
}

// The signals of the program's own faults keep the action they had (the default, or a sanitizer's
// run-time's): a handler would run a clean-up on a state that cannot be trusted, and meet the
// fault again once it returned.
TEST(StopSignals, FaultsAreNotCaught)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr std::array<int, 7> faults{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
        std::array<struct sigaction, faults.size()> before{};
        for (std::size_t i = 0; i < faults.size(); ++i) {
            sigaction(faults[i], nullptr, &before[i]);
        }
        stop_signals_install(status_after_two);
        for (std::size_t i = 0; i < faults.size(); ++i) {
            struct sigaction found {};
            sigaction(faults[i], nullptr, &found);
            if (found.sa_handler != before[i].sa_handler) {
                _exit(faults[i]);
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "caught: signal " << WEXITSTATUS(status);
}

}  // namespace
