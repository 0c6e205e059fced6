#include "child_process.h"
#include "own_tmp.h"

#include "support_internal.h"

#include <cerrno>
#include <csignal>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvo_test {

namespace {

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
    signal(SIGPIPE, SIG_DFL);
    execv(args.argv[0], args.argv.data());
    const int error = errno;
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// As exec_or_report, in a /tmp of the child's own. The program is opened before the mount, as it
// may itself be below /tmp, and run from that descriptor.
[[noreturn]] void exec_with_tmp_or_report(exec_args& args, const detail::tmp_plan& plan, int report_fd)
{
    signal(SIGPIPE, SIG_DFL);
    const int program = open(args.argv[0], O_PATH | O_CLOEXEC);
    int error = errno;
    if (program >= 0) {
        error = detail::enter_own_tmp(plan).error;
        if (error == 0) {
            fexecve(program, args.argv.data(), environ);
            error = errno;
        }
    }
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Parent side: waits for the exec (the report pipe closes) and fails if it did not happen, saying
// `what` failed.
void await_exec(int report_read_fd, const std::string& what)
{
    int error = 0;
    ssize_t n = 0;
    do {
        n = read(report_read_fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report_read_fd);
    if (n > 0) {
        errno = error;
        detail::fail(what);
    }
}

void make_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) {
        detail::fail("pipe");
    }
}

pid_t fork_or_fail()
{
    const pid_t pid = fork();
    if (pid < 0) {
        detail::fail("fork");
    }
    return pid;
}

// Parent side, once the child has its ends: waits for the exec, then the child with its stderr,
// read without waiting. `with_tmp`: it was to have a /tmp of its own first.
child_process started_child(pid_t pid, const std::string& name, int report_read_fd, int err_read_fd,
                            bool with_tmp = false)
{
    await_exec(report_read_fd, (with_tmp ? "a /tmp of its own and exec " : "exec ") + name);
    child_process child;
    child.pid = pid;
    child.name = name;
    child.err = scoped_fd(err_read_fd);
    fcntl(err_read_fd, F_SETFL, O_NONBLOCK);
    return child;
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

child_process::~child_process()
{
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

child_process::child_process(child_process&& other) noexcept
    : pid(other.pid),
      name(std::move(other.name)),
      terminal(std::move(other.terminal)),
      terminal_slave(std::move(other.terminal_slave)),
      in(std::move(other.in)),
      out(std::move(other.out)),
      err(std::move(other.err)),
      out_text(std::move(other.out_text)),
      err_text(std::move(other.err_text)),
      last_output(other.last_output),
      exit_status(other.exit_status),
      reaped(other.reaped)
{
    other.pid = -1;
}

child_process& child_process::operator=(child_process&& other) noexcept
{
    if (this != &other) {
        child_process gone(std::move(*this));  // the child held so far ends with `gone`
        pid = std::exchange(other.pid, -1);
        name = std::move(other.name);
        terminal = std::move(other.terminal);
        terminal_slave = std::move(other.terminal_slave);
        in = std::move(other.in);
        out = std::move(other.out);
        err = std::move(other.err);
        out_text = std::move(other.out_text);
        err_text = std::move(other.err_text);
        last_output = other.last_output;
        exit_status = other.exit_status;
        reaped = other.reaped;
    }
    return *this;
}

namespace {

// Forks a child on a new pseudo-terminal, its controlling terminal and its stdin and stdout;
// stderr goes to a pipe of its own. `run_child` runs in the child and must not return; it gets
// the write end of the report pipe, which closes without a word when the start succeeded.
child_process start_on_pty(const std::string& name, const std::function<void(int report_fd)>& run_child,
                           bool with_tmp = false)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        detail::fail("openpty");
    }
    int err_pipe[2];
    int report[2];
    make_pipe(err_pipe);
    make_pipe(report);
    const pid_t pid = fork_or_fail();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        run_child(report[1]);
        _exit(127);
    }
    close(err_pipe[1]);
    close(report[1]);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    child_process child = started_child(pid, name, report[0], err_pipe[0], with_tmp);
    child.terminal = scoped_fd(master);
    child.terminal_slave = scoped_fd(slave);
    fcntl(master, F_SETFL, O_NONBLOCK);
    return child;
}

}  // namespace

child_process spawn_on_pty(const std::string& program, const std::vector<std::string>& args)
{
    exec_args argv(program, args);
    return start_on_pty(program, [&argv](int report_fd) { exec_or_report(argv, report_fd); });
}

child_process spawn_function_on_pty(const std::string& name, const std::function<void()>& child_main)
{
    return start_on_pty(name, [&child_main](int) {
        // Nothing is exec'd, so close-on-exec closes nothing: every descriptor the parent had
        // open is closed here, the report pipe with them, so that the child holds no end of
        // another pipe and an end of file still comes when the parent closes its end.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) {
            close(fd);
        }
        signal(SIGPIPE, SIG_DFL);
        child_main();
    });
}

namespace {

// Forks a child with stdin, stdout and stderr on pipes; `run_child` as for start_on_pty.
child_process start_with_pipes(const std::string& program, const std::function<void(int report_fd)>& run_child,
                               bool with_tmp = false)
{
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    int report[2];
    make_pipe(in_pipe);
    make_pipe(out_pipe);
    make_pipe(err_pipe);
    make_pipe(report);
    const pid_t pid = fork_or_fail();
    if (pid == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        run_child(report[1]);
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(report[1]);
    child_process child = started_child(pid, program, report[0], err_pipe[0], with_tmp);
    child.in = scoped_fd(in_pipe[1]);
    child.out = scoped_fd(out_pipe[0]);
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    return child;
}

}  // namespace

child_process spawn_with_pipes(const std::string& program, const std::vector<std::string>& args)
{
    exec_args argv(program, args);
    return start_with_pipes(program, [&argv](int report_fd) { exec_or_report(argv, report_fd); });
}

child_process spawn_on_pty_with_tmp(const temp_dir& tmp, const std::string& program,
                                    const std::vector<std::string>& args)
{
    exec_args argv(program, args);
    const detail::tmp_plan plan = detail::plan_tmp(tmp.path);
    return start_on_pty(
        program, [&argv, &plan](int report_fd) { exec_with_tmp_or_report(argv, plan, report_fd); }, true);
}

child_process spawn_with_pipes_with_tmp(const temp_dir& tmp, const std::string& program,
                                        const std::vector<std::string>& args)
{
    exec_args argv(program, args);
    const detail::tmp_plan plan = detail::plan_tmp(tmp.path);
    return start_with_pipes(
        program, [&argv, &plan](int report_fd) { exec_with_tmp_or_report(argv, plan, report_fd); }, true);
}

}  // namespace kvo_test
