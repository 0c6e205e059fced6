/*
 * Runs programs as child processes, on a pseudo-terminal or on pipes, and exchanges bytes with
 * them. Both spawn functions fork, wait until the exec is confirmed and hand back a child_process
 * that owns the pid and the parent's descriptors. From then on pump moves output from those
 * descriptors into out_text and err_text, and the waiting functions look at that text or at the
 * exit state between pumps until a deadline. A descriptor of -1 marks a closed stream. A child
 * that wait_exit has not reaped is killed and reaped by the destructor.
 */
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvo_test {

namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Cuts fractions of a millisecond, so 2.7 ms left gives 2. Never negative, because poll takes a
// negative timeout as no limit.
int remaining_ms(clock_type::time_point end)
{
    const auto left = std::chrono::duration_cast<milliseconds>(end - clock_type::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

void remove_tree(const std::string& path)
{
    // Test dirs hold only files and FIFOs, at most one level deep below directories we made.
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not remove %s\n", path.c_str());
    }
}

// Holds an argument list in the form execv wants. argv points into the strings of storage, so
// storage must be complete before the pointers are taken and the object must not be copied. The
// spawn functions build it before fork, because the child of a threaded process may not be able to
// allocate memory.
struct exec_args {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    exec_args(const std::string& program, const std::vector<std::string>& args)
    {
        storage.push_back(program);
        storage.insert(storage.end(), args.begin(), args.end());
        for (auto& s : storage) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
    }
};

// Child side after fork: exec, or report errno through the close-on-exec pipe and die.
[[noreturn]] void exec_or_report(exec_args& args, int report_fd)
{
    // An ignored SIGPIPE would stay ignored across exec, so the default is put back for the
    // program.
    signal(SIGPIPE, SIG_DFL);
    execv(args.argv[0], args.argv.data());
    const int error = errno;
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

// Parent side: waits for the exec (the report pipe closes) and fails if it did not happen.
void await_exec(int report_read_fd, const std::string& program)
{
    int error = 0;
    ssize_t n = 0;
    do {
        n = read(report_read_fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report_read_fd);
    // No bytes means the exec closed the pipe and so succeeded; an int means it failed. The
    // child's errno is put in place only after close, which could change it, so that fail words
    // the right error.
    if (n > 0) {
        errno = error;
        fail("exec " + program);
    }
}

void make_pipe(int fds[2])
{
    // Both ends close on exec, so a program spawned later does not inherit them; the copies dup2
    // makes on descriptors 0 to 2 lack the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe");
    }
}

void append_available(scoped_fd& fd, std::string& text)
{
    char buffer[4096];
    const ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of file, or EIO on a pty master whose slave side is gone: nothing more will come.
        fd.close();
    }
}

}  // namespace

std::string controller_path()
{
    return KVO_CONTROLLER_PATH;
}

std::string simulator_path()
{
    return KVO_SIMULATOR_PATH;
}

temp_dir::temp_dir()
{
    std::string pattern = "/tmp/kvo-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    path = pattern;
}

temp_dir::~temp_dir()
{
    remove_tree(path);
}

std::string temp_dir::fifo(const std::string& name) const
{
    const std::string p = file(name);
    if (mkfifo(p.c_str(), 0600) != 0) {
        fail("mkfifo " + p);
    }
    return p;
}

scoped_fd::~scoped_fd()
{
    close();
}

scoped_fd& scoped_fd::operator=(scoped_fd&& other) noexcept
{
    if (this != &other) {
        close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void scoped_fd::close()
{
    if (fd >= 0) {
        ::close(fd);
        // Marks the stream as closed for pump and the waiting loops, and keeps a number the system
        // may have reused from being closed twice.
        fd = -1;
    }
}

child_process::~child_process()
{
    // pid is tested because kill with -1, the value a move leaves behind, would signal every
    // process the user may signal.
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

child_process::child_process(child_process&& other) noexcept
    : pid(other.pid),
      terminal(std::move(other.terminal)),
      terminal_slave(std::move(other.terminal_slave)),
      in(std::move(other.in)),
      out(std::move(other.out)),
      err(std::move(other.err)),
      out_text(std::move(other.out_text)),
      err_text(std::move(other.err_text)),
      exit_status(other.exit_status),
      reaped(other.reaped)
{
    // Otherwise the moved-from object's destructor would kill the child now owned here.
    other.pid = -1;
}

child_process& child_process::operator=(child_process&& other) noexcept
{
    if (this != &other) {
        child_process gone(std::move(*this));  // the child held so far ends with `gone`
        pid = std::exchange(other.pid, -1);
        terminal = std::move(other.terminal);
        terminal_slave = std::move(other.terminal_slave);
        in = std::move(other.in);
        out = std::move(other.out);
        err = std::move(other.err);
        out_text = std::move(other.out_text);
        err_text = std::move(other.err_text);
        exit_status = other.exit_status;
        reaped = other.reaped;
    }
    return *this;
}

child_process spawn_on_pty(const std::string& program, const std::vector<std::string>& args)
{
    exec_args argv(program, args);
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    int err_pipe[2];
    int report[2];
    make_pipe(err_pipe);
    make_pipe(report);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // Order matters: only a session leader can take a controlling terminal, and setsid makes
        // the child one. An interrupt character written to the master can then reach the child as
        // SIGINT.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        exec_or_report(argv, report[1]);
    }
    // The parent's copy of each write end must go: while one is open, err never reaches end of
    // file and await_exec's read would not return after a successful exec.
    close(err_pipe[1]);
    close(report[1]);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    await_exec(report[0], program);
    child_process child;
    child.pid = pid;
    child.terminal = scoped_fd(master);
    // While the parent holds the slave side, the child's exit does not hang up the master, so
    // queued output and the terminal's settings can still be read.
    child.terminal_slave = scoped_fd(slave);
    child.err = scoped_fd(err_pipe[0]);
    // The master has file status flags of its own, so the child's reads and writes on the slave
    // still block.
    fcntl(master, F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    return child;
}

child_process spawn_with_pipes(const std::string& program, const std::vector<std::string>& args)
{
    exec_args argv(program, args);
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    int report[2];
    make_pipe(in_pipe);
    make_pipe(out_pipe);
    make_pipe(err_pipe);
    make_pipe(report);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        exec_or_report(argv, report[1]);
    }
    // Leaves the parent with one end of each pipe. Closing child.in later gives the program end of
    // file on its stdin.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(report[1]);
    await_exec(report[0], program);
    child_process child;
    child.pid = pid;
    child.in = scoped_fd(in_pipe[1]);
    child.out = scoped_fd(out_pipe[0]);
    child.err = scoped_fd(err_pipe[0]);
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    return child;
}

// Waits at most `wait` for output and reads once, up to 4096 bytes, from each ready stream. It
// does not tell whether text came, so callers look at the text themselves.
void pump(child_process& child, milliseconds wait)
{
    const auto end = clock_type::now() + wait;
    do {
        scoped_fd* const out = child.terminal.fd >= 0 ? &child.terminal : &child.out;
        // poll skips an entry whose descriptor is negative and leaves its revents 0, so one closed
        // stream needs no case of its own.
        pollfd entries[2] = {{out->fd, POLLIN, 0}, {child.err.fd, POLLIN, 0}};
        if (out->fd < 0 && child.err.fd < 0) {
            return;
        }
        const int ready = poll(entries, 2, remaining_ms(end));
        if (ready <= 0) {
            return;
        }
        // Tests for any event, as a hangup may come without POLLIN and still needs the read that
        // finds the end and closes the descriptor.
        if (entries[0].revents != 0) {
            append_available(*out, child.out_text);
        }
        if (entries[1].revents != 0) {
            append_available(child.err, child.err_text);
        }
        // Once something came, take what else is there without waiting, then return.
        if (ready > 0) {
            return;
        }
    } while (clock_type::now() < end);
}

bool wait_for_text(child_process& child, stream which, const std::string& needle, milliseconds deadline,
                   std::size_t from)
{
    const auto end = clock_type::now() + deadline;
    for (;;) {
        const std::string& text = which == stream::out ? child.out_text : child.err_text;
        // Searches again from `from` in each round, so a needle split between two reads is found
        // once its rest has come.
        if (text.size() >= from && text.find(needle, from) != std::string::npos) {
            return true;
        }
        if (clock_type::now() >= end) {
            return false;
        }
        const bool open_out = child.terminal.fd >= 0 || child.out.fd >= 0;
        if (!open_out && child.err.fd < 0) {
            return false;
        }
        pump(child, milliseconds(remaining_ms(end)));
    }
}

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    // Steps over each match, so matches do not overlap: "aa" occurs twice in "aaaa". `needle` must
    // not be empty, or the search would not advance.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

void send_keys(child_process& child, const std::string& keys)
{
    const int fd = child.terminal.fd >= 0 ? child.terminal.fd : child.in.fd;
    write_bytes(fd, keys);
}

bool wait_exit(child_process& child, milliseconds deadline)
{
    long cpu_ms = -1;
    return wait_exit(child, deadline, cpu_ms);
}

bool wait_exit(child_process& child, milliseconds deadline, long& cpu_ms)
{
    // cpu_ms keeps the caller's value here, as the usage comes only with the reaping.
    if (child.reaped) {
        return true;
    }
    const auto end = clock_type::now() + deadline;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(child.pid, &status, WNOHANG, &usage);
        if (done == child.pid) {
            child.reaped = true;
            child.exit_status = status;
            // Microseconds are added before dividing: 1.2006 s user and 0.3506 s system time give
            // 1000 + 551 = 1551 ms.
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
        if (clock_type::now() >= end) {
            return false;
        }
        const bool open_streams = child.terminal.fd >= 0 || child.out.fd >= 0 || child.err.fd >= 0;
        if (open_streams) {
            // The child's exit does not wake poll while the slave side is held open, so the pump
            // is capped at 20 ms to ask wait4 again soon.
            pump(child, std::min(milliseconds(20), milliseconds(remaining_ms(end))));
        } else {
            usleep(10000);
        }
    }
}

int exit_code(const child_process& child)
{
    // Exit codes run from 0 to 255, so -1 is free to mean not yet reaped or ended by a signal.
    if (!child.reaped || !WIFEXITED(child.exit_status)) {
        return -1;
    }
    return WEXITSTATUS(child.exit_status);
}

int open_fifo_write(const std::string& path, milliseconds deadline)
{
    const auto end = clock_type::now() + deadline;
    for (;;) {
        // Non-blocking write open fails with ENXIO while there is no reader; then blocking writes.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO || clock_type::now() >= end) {
            return -1;
        }
        usleep(2000);
    }
}

int open_fifo_read(const std::string& path)
{
    // A non-blocking read open succeeds without a writer. The flag stays on, which
    // board_side::unread_commands needs to stop at an empty FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("open " + path);
    }
    return fd;
}

std::string read_bytes(int fd, std::size_t count, milliseconds deadline)
{
    const auto end = clock_type::now() + deadline;
    std::string bytes;
    while (bytes.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, remaining_ms(end));
        if (ready <= 0) {
            break;
        }
        char buffer[256];
        // Never asks beyond count, so later bytes stay queued for the next call: for 300 the reads
        // ask for 256, then 44 if the first was full.
        const std::size_t want = std::min(sizeof buffer, count - bytes.size());
        const ssize_t n = read(fd, buffer, want);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // No writer right now: a FIFO reports end of file; wait a little for one to come back.
            if (clock_type::now() >= end) {
                break;
            }
            usleep(5000);
        } else if (errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    return bytes;
}

std::string read_for(int fd, milliseconds window)
{
    const auto end = clock_type::now() + window;
    std::string bytes;
    while (clock_type::now() < end) {
        std::string more = read_bytes(fd, 4096, milliseconds(remaining_ms(end)));
        if (more.empty()) {
            continue;
        }
        bytes += more;
    }
    return bytes;
}

void write_bytes(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // EAGAIN comes from the non-blocking pty master when its buffer is full; `done` keeps
            // the place, so nothing is sent twice.
            if (errno == EINTR || errno == EAGAIN) {
                usleep(1000);
                continue;
            }
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
}

long cpu_time_ms(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return -1;
    }
    // Fields after the command name, which is in parentheses and may hold spaces.
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) {
        return -1;
    }
    // The search took the last ')', as the name may hold one too. Two characters on is field 3,
    // where index starts; fields 14 and 15 are user and system time in clock ticks.
    std::istringstream fields(line.substr(close_paren + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
            break;
        }
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    // At 100 ticks a second, 12 + 8 ticks make 200 ms.
    return (utime + stime) * 1000 / ticks;
}

std::vector<status_drawing> status_drawings(const std::string& out, std::size_t from)
{
    // "LED %3s send: '%c' received: '%c', T = %4s ms, ticker = %4d": fixed columns while values fit.
    constexpr std::size_t width = 59;
    const auto trimmed = [](const std::string& field) { return field.substr(field.find_first_not_of(' ')); };
    std::vector<status_drawing> drawings;
    for (std::size_t at = out.find("\rLED ", from); at != std::string::npos; at = out.find("\rLED ", at + 1)) {
        // With the "\r" at offset 100 the output must hold 160 characters; a shorter rest is left
        // for a later call.
        if (at + 1 + width > out.size()) {
            break;
        }
        status_drawing d;
        d.text = out.substr(at + 1, width);
        if (d.text.compare(7, 8, " send: '") != 0 || d.text.compare(16, 13, "' received: '") != 0 ||
            d.text.compare(30, 7, "', T = ") != 0 || d.text.compare(41, 14, " ms, ticker = ") != 0) {
            continue;
        }
        d.led = trimmed(d.text.substr(4, 3));
        d.sent = d.text[15];
        d.received = d.text[29];
        d.period = trimmed(d.text.substr(37, 4));
        d.ticker = std::stoi(d.text.substr(55, 4));
        d.end = at + 1 + width;
        drawings.push_back(d);
    }
    return drawings;
}

std::optional<status_drawing> wait_for_drawing(child_process& child,
                                               const std::function<bool(const status_drawing&)>& match,
                                               milliseconds deadline, std::size_t from)
{
    const auto end = clock_type::now() + deadline;
    std::size_t checked = from;
    for (;;) {
        for (const status_drawing& d : status_drawings(child.out_text, checked)) {
            if (match(d)) {
                return d;
            }
            // Moves past tested drawings only, so one still incomplete is found again in the next
            // round.
            checked = d.end;
        }
        const bool open_out = child.terminal.fd >= 0 || child.out.fd >= 0;
        if (clock_type::now() >= end || (!open_out && child.err.fd < 0)) {
            return std::nullopt;
        }
        pump(child, milliseconds(remaining_ms(end)));
    }
}

bool wait_until_open(pid_t pid, const std::string& path, milliseconds deadline)
{
    namespace fs = std::filesystem;
    const auto end = clock_type::now() + deadline;
    // Links under /proc name the resolved path, so `path` is resolved too; the weak form allows
    // parts that do not exist yet.
    const fs::path wanted = fs::weakly_canonical(path);
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        std::error_code error;
        // The error codes turn failures into no match: a process that is gone lists nothing, and a
        // descriptor closed meanwhile gives an empty link.
        for (const auto& entry : fs::directory_iterator(fds, error)) {
            std::error_code link_error;
            if (fs::read_symlink(entry.path(), link_error) == wanted) {
                return true;
            }
        }
        if (clock_type::now() >= end) {
            return false;
        }
        usleep(2000);
    }
}

void pump_for(child_process& child, milliseconds span)
{
    const auto end = clock_type::now() + span;
    while (clock_type::now() < end) {
        pump(child, milliseconds(remaining_ms(end)));
        if (child.terminal.fd < 0 && child.out.fd < 0 && child.err.fd < 0) {
            // With all streams closed pump returns at once; the sleep keeps the rest of the span
            // from being spent spinning.
            usleep(10000);
        }
    }
}

bool child_running(const child_process& child)
{
    if (child.reaped) {
        return false;
    }
    siginfo_t info{};
    // WNOWAIT leaves an exited child for wait_exit to reap. si_pid stays 0 while it has not
    // exited.
    return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool board_side::connect(milliseconds deadline)
{
    // The read end comes first, since opening it does not wait and gives the other side a reader
    // for its own open. A false return, when no reader for replies came in time, leaves commands
    // open.
    commands = scoped_fd(open_fifo_read(command));
    replies = scoped_fd(open_fifo_write(reply, deadline));
    return replies.fd >= 0;
}

std::string board_side::unread_commands()
{
    std::string bytes;
    char buffer[256];
    for (ssize_t n = read(commands.fd, buffer, sizeof buffer); n > 0; n = read(commands.fd, buffer, sizeof buffer)) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

termios terminal_settings(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        fail("tcgetattr");
    }
    return settings;
}

std::string terminal_settings_difference(const termios& expected, const termios& actual)
{
    std::ostringstream difference;
    const auto flags = [&](const char* name, tcflag_t want, tcflag_t got) {
        if (want != got) {
            // Leaves the stream in decimal for the indexes below.
            difference << name << " " << std::oct << want << " -> " << got << std::dec << "; ";
        }
    };
    flags("c_iflag", expected.c_iflag, actual.c_iflag);
    flags("c_oflag", expected.c_oflag, actual.c_oflag);
    flags("c_cflag", expected.c_cflag, actual.c_cflag);
    flags("c_lflag", expected.c_lflag, actual.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (expected.c_cc[i] != actual.c_cc[i]) {
            difference << "c_cc[" << i << "] " << int{expected.c_cc[i]} << " -> " << int{actual.c_cc[i]} << "; ";
        }
    }
    if (cfgetispeed(&expected) != cfgetispeed(&actual) || cfgetospeed(&expected) != cfgetospeed(&actual)) {
        difference << "speed; ";
    }
    return difference.str();
}

}  // namespace kvo_test
