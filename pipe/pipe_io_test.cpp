// The pipe module against real FIFOs in a private directory. Every call that could block when the
// module is wrong runs with a deadline, and is then released, so a fault fails the case instead of
// hanging it.
#include "pipe_io.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

using clock_type = std::chrono::steady_clock;

milliseconds since(clock_type::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(clock_type::now() - start);
}

// Runs `call` on a thread of its own. When it has not returned by `deadline`, `release` is run to
// make it return, and the result is false.
bool returns_within(milliseconds deadline, const std::function<void()>& call, const std::function<void()>& release)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        call();
        done.set_value();
    });
    const bool in_time = finished.wait_for(deadline) == std::future_status::ready;
    if (!in_time) {
        release();
    }
    worker.join();
    return in_time;
}

// Everything the process writes to stderr while the capture lives, kept in an unnamed file.
struct stderr_capture {
    int saved = -1;
    std::FILE* file = nullptr;
    stderr_capture()
    {
        std::fflush(stderr);
        file = std::tmpfile();
        saved = dup(STDERR_FILENO);
        dup2(fileno(file), STDERR_FILENO);
    }
    ~stderr_capture() { text(); }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;
    // Ends the capture (stderr is back where it was) and returns what was written.
    std::string text()
    {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
            std::string written;
            std::rewind(file);
            for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
                written.push_back(static_cast<char>(c));
            }
            std::fclose(file);
            captured = written;
        }
        return captured;
    }
    std::string captured;
};

std::vector<std::string> entries_of(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* const stream = opendir(dir.c_str());
    if (stream == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(stream);
    return names;
}

// A descriptor number that is certainly not open: one that was open a moment ago.
int closed_descriptor()
{
    const int fd = dup(STDIN_FILENO);
    close(fd);
    return fd;
}

struct PipeIo : ::testing::Test {
    temp_dir dir;
    const std::string fifo = dir.fifo("link");
};

TEST_F(PipeIo, ReadOpenReturnsAtOnceWithoutWriterWithNonblockCleared)
{
    int fd = -1;
    scoped_fd release_writer;
    // A read open that waited for a writer is released by one.
    ASSERT_TRUE(returns_within(
        5s, [&] { fd = io_open_read(fifo.c_str()); },
        [&] { release_writer = scoped_fd(open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); }))
        << "io_open_read waited for a writer";
    scoped_fd reader(fd);
    ASSERT_GE(reader.fd, 0);
    const int flags = fcntl(reader.fd, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "O_NONBLOCK still set after the open";
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(flags & O_SYNC, O_SYNC);
}

TEST_F(PipeIo, WriteOpenWaitsForReader)
{
    // Shared with the opening thread, which is let go if the open never returns.
    struct open_state {
        std::atomic<bool> returned{false};
        std::atomic<int> fd{-1};
    };
    const auto state = std::make_shared<open_state>();
    std::thread([state, path = fifo] {
        state->fd = io_open_write(path.c_str());
        state->returned = true;
    }).detach();
    // Long enough that an open that does not wait has certainly returned.
    std::this_thread::sleep_for(300ms);
    const bool returned_without_reader = state->returned;
    scoped_fd reader(open_fifo_read(fifo));
    const auto end = clock_type::now() + 5s;
    while (!state->returned && clock_type::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(state->returned) << "io_open_write did not return once a reader existed";
    scoped_fd writer(state->fd);
    EXPECT_FALSE(returned_without_reader) << "io_open_write returned before any reader existed";
    ASSERT_GE(writer.fd, 0);
    const int flags = fcntl(writer.fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_SYNC, O_SYNC);
}

TEST_F(PipeIo, MissingPathGivesMinusOneSilentlyAndCreatesNothing)
{
    const std::string missing = dir.file("no-such-fifo");
    const std::vector<std::pair<const char*, std::function<int()>>> opens{
        {"io_open_read", [&] { return io_open_read(missing.c_str()); }},
        {"io_open_write", [&] { return io_open_write(missing.c_str()); }},
        {"io_open O_RDWR", [&] { return io_open(missing.c_str(), O_RDWR); }},
    };
    for (const auto& [name, call] : opens) {
        SCOPED_TRACE(name);
        stderr_capture err;
        errno = 0;
        const int fd = call();
        const int error = errno;
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, ENOENT) << "errno is not the one open left";
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(entries_of(dir.path), std::vector<std::string>{"link"});
    }
}

// The module's read end with the FIFO's write end held open by the test. A helper reader is in
// place while the two are opened, so neither open can block whatever the module does.
struct PipeIoConnected : PipeIo {
    scoped_fd reader;
    scoped_fd writer;
    void SetUp() override
    {
        scoped_fd keeper(open_fifo_read(fifo));
        writer = scoped_fd(open_fifo_write(fifo, 5s));
        ASSERT_GE(writer.fd, 0);
        reader = scoped_fd(io_open_read(fifo.c_str()));
        ASSERT_GE(reader.fd, 0);
    }
};

TEST_F(PipeIoConnected, GetcTimeoutDeliversWaitingBytesUnchanged)
{
    const std::string bytes{"Z\x00\xff", 3};
    write_bytes(writer.fd, bytes);
    for (const char expected : bytes) {
        unsigned char c = '?';
        EXPECT_EQ(io_getc_timeout(reader.fd, 5000, &c), 1);
        EXPECT_EQ(c, static_cast<unsigned char>(expected));
    }
}

TEST_F(PipeIoConnected, GetcTimeoutWaitsOutTheTimeoutOnlyWhenAsked)
{
    unsigned char c = '?';
    auto start = clock_type::now();
    EXPECT_EQ(io_getc_timeout(reader.fd, 300, &c), 0);
    const milliseconds waited = since(start);
    EXPECT_GE(waited, 250ms) << "returned before the time-out with nothing to read";
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(c, '?') << "the byte was touched without a read";

    // Many calls, so that a bound generous for each still shows any wait at all.
    start = clock_type::now();
    for (int call = 0; call < 20; ++call) {
        EXPECT_EQ(io_getc_timeout(reader.fd, 0, &c), 0);
    }
    EXPECT_LT(since(start), 2s) << "a time-out of 0 ms waited";
    EXPECT_EQ(c, '?');
}

TEST_F(PipeIoConnected, GetcTimeoutWithNegativeTimeoutWaitsForTheByte)
{
    std::thread late_writer([&] {
        std::this_thread::sleep_for(200ms);
        write_bytes(writer.fd, "x");
    });
    unsigned char c = '?';
    const int result = io_getc_timeout(reader.fd, -1, &c);
    late_writer.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(c, 'x');
}

TEST_F(PipeIoConnected, GetcTimeoutAtEndOfFileGivesZeroAtOnceOnEveryCall)
{
    write_bytes(writer.fd, "a");
    writer.close();
    unsigned char c = '?';
    EXPECT_EQ(io_getc_timeout(reader.fd, 5000, &c), 1);
    EXPECT_EQ(c, 'a');
    c = '?';
    const auto start = clock_type::now();
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        EXPECT_EQ(io_getc_timeout(reader.fd, 8000, &c), 0);
        EXPECT_EQ(c, '?');
    }
    EXPECT_LT(since(start), 5s) << "waited out the time-out at end of file";
}

TEST(PipeIoDescriptor, GetcTimeoutOnDescriptorNotOpenGivesZero)
{
    const int fd = closed_descriptor();
    unsigned char c = '?';
    const auto start = clock_type::now();
    EXPECT_EQ(io_getc_timeout(fd, 5000, &c), 0);
    EXPECT_LT(since(start), 4s);
    EXPECT_EQ(c, '?');
}

TEST_F(PipeIoConnected, GetcWidensWithSignAndGivesMinusOneAtEndOfFile)
{
    const std::vector<std::pair<unsigned char, int>> cases{{'a', 97}, {0x7F, 127}, {0x80, -128}, {0xFF, -1}, {0, 0}};
    for (const auto& [byte, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(byte));
        write_bytes(writer.fd, std::string(1, static_cast<char>(byte)));
        EXPECT_EQ(io_getc(reader.fd), expected);
    }
    writer.close();
    EXPECT_EQ(io_getc(reader.fd), -1);
    EXPECT_EQ(io_getc(reader.fd), -1);
    EXPECT_EQ(io_getc(closed_descriptor()), -1);
}

TEST_F(PipeIoConnected, PutcWritesEachByteAtOnceAndInOrder)
{
    scoped_fd out(io_open_write(fifo.c_str()));
    ASSERT_GE(out.fd, 0);
    const std::string bytes{'1', '3', 'b', 'e', '\0', '\xff', '5', 'h', 's'};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(io_putc(out.fd, bytes[i]), 1);
        // Unbuffered: the byte is in the FIFO when the call returns.
        int queued = -1;
        ASSERT_EQ(ioctl(reader.fd, FIONREAD, &queued), 0);
        EXPECT_EQ(queued, static_cast<int>(i + 1));
    }
    EXPECT_EQ(read_bytes(reader.fd, bytes.size() + 1, 300ms), bytes);
}

TEST_F(PipeIoConnected, PutcFailureGivesMinusOneAndPrintsNothing)
{
    stderr_capture err;
    errno = 0;
    EXPECT_EQ(io_putc(reader.fd, 'x'), -1) << "wrote into a read end";
    EXPECT_EQ(errno, EBADF);

    // A write end whose reader has gone. The test ignores the broken-pipe signal as the controller does.
    scoped_fd out(io_open_write(fifo.c_str()));
    ASSERT_GE(out.fd, 0);
    reader.close();
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    errno = 0;
    const int result = io_putc(out.fd, 'x');
    const int error = errno;
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EPIPE);
    EXPECT_EQ(err.text(), "");
}

// Making F_SETFL fail for real: a child process installs a seccomp filter that answers fcntl
// F_SETFL with an error and lets every other system call through, then opens the FIFO. The report
// and the descriptor are checked from outside.
#if defined(__x86_64__)
constexpr unsigned native_audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned native_audit_arch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned native_audit_arch = 0;
#endif

constexpr int setfl_errno = EMLINK;  // one that no real F_SETFL on a FIFO gives

bool refuse_setfl()
{
    constexpr unsigned low_word = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_audit_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + sizeof(__u64) + low_word),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETFL, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (setfl_errno & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

struct setfl_outcome {
    bool filter_installed = false;
    int fd = -1;
    int fd_still_open = 0;
    int access_mode = -1;
};

struct setfl_run {
    setfl_outcome outcome;
    std::string err_text;
    int wait_status = -1;
};

// In a child with F_SETFL refused: the open `write_end` selects, with a reader in place for it.
setfl_run open_with_setfl_refused(const std::string& fifo, bool write_end)
{
    int result_pipe[2];
    int err_pipe[2];
    if (pipe(result_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(result_pipe[0]);
        close(err_pipe[0]);
        dup2(err_pipe[1], STDERR_FILENO);
        setfl_outcome outcome;
        alarm(10);  // an open that hangs ends the child, and the case fails on its status
        const int reader = write_end ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        outcome.filter_installed = refuse_setfl();
        if (outcome.filter_installed) {
            outcome.fd = write_end ? io_open_write(fifo.c_str()) : io_open_read(fifo.c_str());
            outcome.fd_still_open = fcntl(outcome.fd, F_GETFD) != -1;
            outcome.access_mode = fcntl(outcome.fd, F_GETFL) & O_ACCMODE;
        }
        ssize_t ignored = write(result_pipe[1], &outcome, sizeof outcome);
        (void)ignored;
        (void)reader;
        _exit(0);
    }
    close(result_pipe[1]);
    close(err_pipe[1]);
    scoped_fd result(result_pipe[0]);
    scoped_fd err(err_pipe[0]);
    setfl_run run;
    const std::string raw = read_bytes(result.fd, sizeof run.outcome, 10s);
    if (raw.size() == sizeof run.outcome) {
        std::memcpy(&run.outcome, raw.data(), sizeof run.outcome);
    }
    if (pid > 0) {
        waitpid(pid, &run.wait_status, 0);
    }
    // The child has ended: everything it wrote is in the pipe, followed by end of file.
    char buffer[4096];
    for (ssize_t n = read(err.fd, buffer, sizeof buffer); n > 0; n = read(err.fd, buffer, sizeof buffer)) {
        run.err_text.append(buffer, static_cast<std::size_t>(n));
    }
    return run;
}

// The line `line` (1-based) of `path` lies within the statement that prints the report.
bool line_prints_report(const std::string& path, int line)
{
    std::ifstream source(path);
    std::vector<std::string> lines;
    for (std::string text; std::getline(source, text);) {
        lines.push_back(text);
    }
    if (line < 1 || line > static_cast<int>(lines.size())) {
        return false;
    }
    // Walk back to the start of the statement that holds `line`, then forward to its end.
    int first = line - 1;
    while (first > 0 && lines[static_cast<std::size_t>(first - 1)].find(';') == std::string::npos &&
           lines[static_cast<std::size_t>(first - 1)].find('{') == std::string::npos) {
        --first;
    }
    std::string statement;
    for (auto at = static_cast<std::size_t>(first); at < lines.size(); ++at) {
        statement += lines[at];
        if (lines[at].find(';') != std::string::npos) {
            break;
        }
    }
    return statement.find("fprintf") != std::string::npos &&
           statement.find("\"Error in %s(), file %s, line: %d, errno %d\\n\"") != std::string::npos;
}

struct SetflFailure : PipeIo, ::testing::WithParamInterface<bool> {};

TEST_P(SetflFailure, ReportsOnStderrAndStillReturnsTheDescriptor)
{
    if (native_audit_arch == 0) {
        GTEST_SKIP() << "no seccomp architecture constant for this machine";
    }
    const bool write_end = GetParam();
    const setfl_run run = open_with_setfl_refused(fifo, write_end);
    ASSERT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) << "child status " << run.wait_status;
    if (!run.outcome.filter_installed) {
        GTEST_SKIP() << "seccomp filters are not available here, F_SETFL cannot be made to fail";
    }
    EXPECT_GE(run.outcome.fd, 0) << "the descriptor was not returned";
    EXPECT_TRUE(run.outcome.fd_still_open) << "the descriptor was closed";
    EXPECT_EQ(run.outcome.access_mode, write_end ? O_WRONLY : O_RDONLY);

    const std::regex report(R"(Error in io_open\(\), file pipe_io\.cpp, line: ([0-9]+), errno ([0-9]+)\n)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(run.err_text, parts, report)) << "stderr: [" << run.err_text << "]";
    EXPECT_EQ(std::stoi(parts[2].str()), setfl_errno);
    EXPECT_TRUE(line_prints_report(KVO_PIPE_SOURCE_DIR "/pipe_io.cpp", std::stoi(parts[1].str())))
        << "line " << parts[1].str() << " is not the reporting statement";
}

INSTANTIATE_TEST_SUITE_P(PipeIo, SetflFailure, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WriteEnd" : "ReadEnd";
                         });

}  // namespace
