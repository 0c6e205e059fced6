// kvo-check on a device that another process holds locked (flock, as a serial terminal or a
// second kvo-check takes it): waited for the board wait and said once, taken when it is let go
// within it, and past it refused with status 2 and what holds it. The other process is this test,
// in front of a sound board of its own on the device's other side.

#include "check_e2e_support.h"
#include "check_sound_board.h"

#include <gtest/gtest.h>

#include <chrono>

#include <fcntl.h>
#include <sys/file.h>

using namespace check_test;

namespace {

// The device opened anew and locked, as another program holds it.
scoped_fd hold(const std::string& path)
{
    scoped_fd held(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (held.fd < 0 || flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
        ADD_FAILURE() << "cannot hold " << path;
    }
    return held;
}

child_process check_on(const std::string& path)
{
    return spawn_with_pipes(check_program, {"--quick", "--device", path});
}

std::string waiting_line(const std::string& path)
{
    return "kvo-check: cannot use " + path + ": another program holds it; waiting for it to be free (5 s at most)\n";
}

TEST(CheckHeldDevice, IsWaitedForAndTakenWhenLetGo)
{
    const pty_sound_board board;
    const std::string& path = board.pty.slave_path;
    scoped_fd held = hold(path);
    child_process check = check_on(path);
    ASSERT_TRUE(wait_for_text(check, stream::err, waiting_line(path), 10s)) << check.err_text;
    held.close();
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_EQ(check.err_text, waiting_line(path) + "kvo-check: board on " + path + ", 115200 baud\n");
}

TEST(CheckHeldDevice, HeldPastTheWaitIsRefusedWithWhatHoldsIt)
{
    const pty_sound_board board;
    const std::string& path = board.pty.slave_path;
    const scoped_fd held = hold(path);
    const auto start = std::chrono::steady_clock::now();
    child_process check = check_on(path);
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms) << "gave up before the wait";
    EXPECT_EQ(exit_code(check), 2) << check.err_text;
    EXPECT_EQ(check.err_text,
              waiting_line(path) + "kvo-check: gave up after 5 s: cannot use " + path + ": another program holds it\n");
    EXPECT_EQ(check.out_text, "") << "no report before anything ran";
}

}  // namespace
