// The terminal module's two calls in a child process on a pseudo-terminal of its own: raw in,
// the settings back by terminal_restore() (twice over) and by exit() alone, and nothing touched
// without a terminal. The child runs one step at a time on the parent's word, so that the parent
// looks at the terminal in between. The module's state is the process's: each case forks anew.

#include "terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int deadline_ms = 10000;

using child_step = std::function<int()>;

// Whether SIGTERM has a handler: the module catches it while the terminal is raw.
int sigterm_caught()
{
    struct sigaction action{};
    sigaction(SIGTERM, nullptr, &action);
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN ? 1 : 0;
}

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

class TerminalModule : public testing::Test {
protected:
    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0) << "posix_openpt: errno " << errno;
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0) << "the pty's terminal: errno " << errno;
        ASSERT_EQ(tcgetattr(terminal, &cooked), 0);
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const int fd : {master, terminal, to_child, from_child}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // Forks the child with `input` as its standard input. It runs each step when the parent says
    // so and answers with the step's result; a step may end the child.
    void start(int input, std::vector<child_step> steps)
    {
        int go[2];
        int done[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(done), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(input, STDIN_FILENO);
            close(go[1]);
            close(done[0]);
            for (const child_step& step : steps) {
                char word = 0;
                if (read(go[0], &word, 1) != 1) {
                    _exit(2);
                }
                const auto result = static_cast<signed char>(step());
                if (write(done[1], &result, 1) != 1) {
                    _exit(2);
                }
            }
            _exit(0);
        }
        close(go[0]);
        close(done[1]);
        to_child = go[1];
        from_child = done[0];
    }

    // Lets the child run its next step and returns the step's result; -100 when it gave none in
    // time (it hung, or ended).
    int run_step()
    {
        const char word = 'g';
        if (write(to_child, &word, 1) != 1) {
            return -100;
        }
        pollfd entry{from_child, POLLIN, 0};
        signed char result = 0;
        if (poll(&entry, 1, deadline_ms) != 1 || read(from_child, &result, 1) != 1) {
            return -100;
        }
        return result;
    }

    // Waits for the child's end; its exit status, or -1 when it did not exit in time.
    int exit_status()
    {
        for (int waited_ms = 0; waited_ms < deadline_ms; waited_ms += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10 * 1000);
        }
        return -1;
    }

    termios settings() const
    {
        termios now{};
        tcgetattr(terminal, &now);
        return now;
    }

    bool is_raw() const
    {
        const termios now = settings();
        return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (now.c_oflag & OPOST) != 0;
    }

    int master = -1;
    int terminal = -1;
    termios cooked{};
    pid_t pid = -1;
    int to_child = -1;
    int from_child = -1;
};

TEST_F(TerminalModule, RawUntilRestoredAndRestoreTwiceDoesNoHarm)
{
    start(terminal, {terminal_enter_raw, sigterm_caught, terminal_restore, sigterm_caught, [] {
                         // Another program's settings meanwhile: a second restore must not undo them.
                         termios other{};
                         tcgetattr(STDIN_FILENO, &other);
                         other.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                         tcsetattr(STDIN_FILENO, TCSANOW, &other);
                         return terminal_restore();
                     }});
    ASSERT_EQ(run_step(), 0) << "terminal_enter_raw";
    EXPECT_TRUE(is_raw());
    EXPECT_EQ(run_step(), 1) << "SIGTERM is caught while the terminal is raw";
    ASSERT_EQ(run_step(), 0) << "terminal_restore";
    EXPECT_TRUE(same_settings(settings(), cooked)) << "the settings are not those from before";
    EXPECT_EQ(run_step(), 0) << "SIGTERM is left to its default action again";
    EXPECT_EQ(run_step(), 0) << "the second terminal_restore";
    EXPECT_EQ(settings().c_lflag & ECHO, 0u) << "the second terminal_restore put old settings back again";
    EXPECT_EQ(exit_status(), 0);
}

// A way out through exit(), without terminal_restore(): the settings come back all the same.
TEST_F(TerminalModule, ExitPutsTheSettingsBack)
{
    start(terminal, {terminal_enter_raw, []() -> int { std::exit(3); }});
    ASSERT_EQ(run_step(), 0) << "terminal_enter_raw";
    ASSERT_TRUE(is_raw());
    EXPECT_EQ(run_step(), -100) << "the child did not end in exit()";
    EXPECT_EQ(exit_status(), 3);
    EXPECT_TRUE(same_settings(settings(), cooked)) << "exit() left the terminal raw";
}

TEST_F(TerminalModule, WithoutATerminalNothingIsTouched)
{
    const int null_input = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_input, 0);
    start(null_input, {terminal_enter_raw, sigterm_caught, terminal_restore});
    close(null_input);
    EXPECT_EQ(run_step(), -1) << "terminal_enter_raw on /dev/null";
    EXPECT_EQ(run_step(), 0) << "SIGTERM caught without a terminal";
    EXPECT_EQ(run_step(), 0) << "terminal_restore with nothing to put back";
    EXPECT_EQ(exit_status(), 0);
}

}  // namespace
