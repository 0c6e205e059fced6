// The controller's terminal after signals from outside: each signal that ends it leaves the
// terminal as it was and the exit status still names the signal; SIGTSTP stops it with the
// terminal cooked, and SIGCONT makes it raw again and lets it go on. The stop is run as a
// job-control shell runs a program (a process group of its own in the foreground, its parent in
// the same session); in an orphaned process group (a session of its own, as under setsid or in a
// tmux pane) the kernel drops the stop, and the controller goes on with its terminal raw.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 20s;
constexpr auto end_deadline = 20s;

bool is_raw(int terminal)
{
    return (terminal_settings(terminal).c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// The state letter of /proc/<pid>/stat: 'T' while stopped.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close_paren = line.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= line.size() ? '?' : line[close_paren + 2];
}

// One mask of /proc/<pid>/status ("SigBlk", "SigCgt", "ShdPnd", ...): the main thread's, or the
// whole process's for the pending ones. 0 when the field is not found.
std::uint64_t signal_mask(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return 0;
}

bool has_signal(std::uint64_t mask, int signal_number)
{
    return (mask >> (signal_number - 1) & 1U) != 0;
}

bool eventually(const std::function<bool()>& condition, milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        usleep(10000);
    }
    return true;
}

// A controller that a shell might have ended with kill: on a pty of its own, a board on the FIFOs.
struct EndingSignal : testing::TestWithParam<int> {};

TEST_P(EndingSignal, PutsTheTerminalBackAndEndsByThatSignal)
{
    const int signal_number = GetParam();
    const no_core_dumps guard;
    const termios before = new_pty_settings();
    board_side board;
    child_process controller = spawn_on_pty(controller_path(), {board.reply, board.command});
    ASSERT_TRUE(board.connect(start_deadline));
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    ASSERT_TRUE(is_raw(controller.terminal_slave.fd)) << "not raw while running";

    kill(controller.pid, signal_number);
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << "still running after " << strsignal(signal_number);
    ASSERT_TRUE(WIFSIGNALED(controller.exit_status)) << "wait status " << controller.exit_status;
    EXPECT_EQ(WTERMSIG(controller.exit_status), signal_number);
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(controller.terminal_slave.fd)), "");
}

// Every signal whose default action ends a program from outside, written out here rather than taken
// from host/: one left out there must fail this table. SIGPIPE is not among them: the controller
// ignores it, for a board that goes away.
const int ending_signals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX,
};

INSTANTIATE_TEST_SUITE_P(TerminalSignals, EndingSignal, testing::ValuesIn(ending_signals),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == SIGRTMIN   ? std::string("RTMIN")
                                    : info.param == SIGRTMAX ? std::string("RTMAX")
                                                             : std::string(sigabbrev_np(info.param));
                         });

// A stand-in for a job-control shell: a session leader on a new pty whose child, in a process
// group of its own and in the foreground of the terminal, execs the program. The shell reports
// the program's pid, and its wait status once it has ended.
struct job {
    child_process shell;  // its terminal is the program's; its err is the program's stderr
    pid_t pid = -1;       // the program
    scoped_fd reports;    // from the shell
    int exit_status = -1;
    job() = default;
    job(const job&) = delete;
    job& operator=(const job&) = delete;
    ~job()
    {
        if (pid > 0 && exit_status == -1) {
            kill(pid, SIGKILL);
        }
    }
    // Waits for the program's end; true when it ended in time, `exit_status` then holds it.
    bool wait_end(milliseconds deadline)
    {
        const std::string status = read_bytes(reports.fd, sizeof exit_status, deadline);
        if (status.size() != sizeof exit_status) {
            return false;
        }
        std::memcpy(&exit_status, status.data(), sizeof exit_status);
        return wait_exit(shell, deadline);
    }
};

void start_job(job& started, const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    int err[2];
    int exec_report[2];
    int reports[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(exec_report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            // Taking the foreground from the background would stop the child with SIGTTOU.
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave, getpid());
            signal(SIGTTOU, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execv(argv[0], argv.data());
            const int error = errno;
            ssize_t ignored = write(exec_report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        setpgid(pid, pid);
        close(exec_report[1]);
        close(err[1]);
        close(master);
        ssize_t ignored = write(reports[1], &pid, sizeof pid);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ignored = write(reports[1], &status, sizeof status);
        (void)ignored;
        _exit(0);
    }
    close(err[1]);
    close(exec_report[1]);
    close(reports[1]);
    started.shell.pid = shell;
    started.shell.terminal = scoped_fd(master);
    started.shell.terminal_slave = scoped_fd(slave);
    started.shell.err = scoped_fd(err[0]);
    started.reports = scoped_fd(reports[0]);
    fcntl(master, F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    const std::string pid = read_bytes(reports[0], sizeof started.pid, 10s);
    ASSERT_EQ(pid.size(), sizeof started.pid);
    std::memcpy(&started.pid, pid.data(), sizeof started.pid);
    // The exec report closes at the exec (read gives 0); bytes in it are the errno of a failed one.
    scoped_fd exec_done(exec_report[0]);
    pollfd entry{exec_done.fd, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1) << "no exec of " << program;
    int error = 0;
    ASSERT_EQ(read(exec_done.fd, &error, sizeof error), 0) << "exec " << program << ": " << std::strerror(error);
}

TEST(TerminalSignals, StopPutsTheTerminalBackContinueMakesItRawAgain)
{
    const termios before = new_pty_settings();
    board_side board;
    job controller;
    ASSERT_NO_FATAL_FAILURE(start_job(controller, controller_path(), {board.reply, board.command}));
    child_process& shell = controller.shell;
    const int terminal = shell.terminal_slave.fd;
    ASSERT_TRUE(board.connect(start_deadline));
    ASSERT_TRUE(wait_for_text(shell, stream::out, "Call join to the thread Keyboard", start_deadline))
        << shell.err_text;
    ASSERT_TRUE(is_raw(terminal)) << "not raw while running";

    kill(controller.pid, SIGTSTP);
    ASSERT_TRUE(eventually([&] { return process_state(controller.pid) == 'T'; }, 10s)) << "SIGTSTP did not stop it";
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(terminal)), "") << "raw while stopped";

    kill(controller.pid, SIGCONT);
    ASSERT_TRUE(eventually([&] { return process_state(controller.pid) != 'T'; }, 10s));
    EXPECT_TRUE(eventually([&] { return is_raw(terminal); }, 10s)) << "cooked after SIGCONT";

    // Raw again: keys come one by one, Ctrl-C and Ctrl-Z are keys like others and end nothing.
    send_keys(shell, "\x03\x1a" "3");
    EXPECT_EQ(read_bytes(board.commands.fd, 1, 5s), "3");
    EXPECT_NE(process_state(controller.pid), 'T');
    // A second stop works like the first: the handler is in place again.
    kill(controller.pid, SIGTSTP);
    ASSERT_TRUE(eventually([&] { return process_state(controller.pid) == 'T'; }, 10s)) << "second SIGTSTP";
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(terminal)), "");
    kill(controller.pid, SIGCONT);
    EXPECT_TRUE(eventually([&] { return is_raw(terminal); }, 10s));

    send_keys(shell, "q");
    ASSERT_TRUE(controller.wait_end(end_deadline)) << shell.err_text;
    ASSERT_TRUE(WIFEXITED(controller.exit_status)) << "wait status " << controller.exit_status;
    EXPECT_EQ(WEXITSTATUS(controller.exit_status), 0) << shell.err_text;
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(terminal)), "");
}

// A controller in a session of its own on its pty, as under setsid: its process group is orphaned,
// and the kernel drops the stop that the handler raises once the terminal is put back. The
// controller must then take its terminal back and catch the next stop as it did the first: with
// the pty as its controlling terminal, and with the pty on its standard input only, no session's
// terminal, where there is no foreground to ask about.
struct DroppedStop : testing::TestWithParam<bool> {};

// The controller on a pty of its own; with `controlling` false the pty is given up as its
// controlling terminal before the exec (TIOCNOTTY, whose hang-up to the session leader itself is
// ignored meanwhile), and stays its standard input and output.
child_process start_controller(bool controlling, const board_side& board)
{
    if (controlling) {
        return spawn_on_pty(controller_path(), {board.reply, board.command});
    }
    std::string program = controller_path();
    std::string reply = board.reply;
    std::string command = board.command;
    char* argv[] = {program.data(), reply.data(), command.data(), nullptr};
    return spawn_function_on_pty("controller", [&argv] {
        signal(SIGHUP, SIG_IGN);
        ioctl(STDIN_FILENO, TIOCNOTTY);
        signal(SIGHUP, SIG_DFL);
        execv(argv[0], argv);
        _exit(127);
    });
}

TEST_P(DroppedStop, LeavesTheTerminalRaw)
{
    const termios before = new_pty_settings();
    board_side board;
    child_process controller = start_controller(GetParam(), board);
    const int terminal = controller.terminal_slave.fd;
    ASSERT_TRUE(board.connect(start_deadline));
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    ASSERT_TRUE(is_raw(terminal)) << "not raw while running";
    const std::uint64_t mask_outside_handlers = signal_mask(controller.pid, "SigBlk");

    for (int stop = 1; stop <= 2; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        kill(controller.pid, SIGTSTP);
        // Taken once it has left the process's pending set, and its handler done once main has
        // its own mask back (every signal is blocked while a handler runs), unless it stopped.
        ASSERT_TRUE(eventually([&] { return !has_signal(signal_mask(controller.pid, "ShdPnd"), SIGTSTP); }, 10s))
            << "SIGTSTP never taken";
        ASSERT_TRUE(eventually(
            [&] {
                return signal_mask(controller.pid, "SigBlk") == mask_outside_handlers ||
                       process_state(controller.pid) == 'T';
            },
            10s))
            << "still in the handler";
        ASSERT_NE(process_state(controller.pid), 'T') << "stopped in an orphaned process group";
        EXPECT_TRUE(is_raw(terminal)) << "cooked after a dropped stop: "
                                      << terminal_settings_difference(before, terminal_settings(terminal));
        EXPECT_TRUE(has_signal(signal_mask(controller.pid, "SigCgt"), SIGTSTP)) << "SIGTSTP no longer caught";

        // Raw: the key comes at once as one byte, and Ctrl-C before it ends nothing.
        send_keys(controller, "\x03" "3");
        EXPECT_EQ(read_bytes(board.commands.fd, 1, 5s), "3");
        ASSERT_TRUE(child_running(controller)) << "ended by a key";
    }

    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(terminal)), "");
}

INSTANTIATE_TEST_SUITE_P(TerminalSignals, DroppedStop, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "ItsControllingTerminal" : "NoSessionsTerminal");
});

}  // namespace
