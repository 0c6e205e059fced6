// kvo-check on a device that another process holds locked (flock, as a serial terminal or a
// second kvo-check takes it): waited for the board wait and said once, with the holder named,
// taken when it is let go within it, and past it refused with status 2 and what holds it. The
// other process is the test's own, with a sound board of the test's on the device's other side.

#include "check_e2e_support.h"
#include "check_sound_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>


using namespace check_test;

namespace {

child_process check_on(const std::string& path)
{
    return spawn_with_pipes(check_program, {"--quick", "--device", path});
}

std::string waiting_line(const std::string& path, const child_process& holder)
{
    return "kvo-check: " + held_text(path, holder) + "; waiting for it to be free (5 s at most)\n";
}

TEST(CheckHeldDevice, IsWaitedForAndTakenWhenLetGo)
{
    const pty_sound_board board;
    const std::string& path = board.pty.slave_path;
    child_process holder = hold_device(path);
    const std::string waiting = waiting_line(path, holder);
    child_process check = check_on(path);
    ASSERT_TRUE(wait_for_text(check, stream::err, waiting, 10s)) << check.err_text;
    holder = child_process();  // killed and reaped: the lock goes with it
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_EQ(check.err_text, waiting + "kvo-check: board on " + path + ", 115200 baud\n");
}

TEST(CheckHeldDevice, HeldPastTheWaitIsRefusedWithWhatHoldsIt)
{
    const pty_sound_board board;
    const std::string& path = board.pty.slave_path;
    const child_process holder = hold_device(path);
    const auto start = std::chrono::steady_clock::now();
    child_process check = check_on(path);
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms) << "gave up before the wait";
    EXPECT_EQ(exit_code(check), 2) << check.err_text;
    EXPECT_EQ(check.err_text,
              waiting_line(path, holder) + "kvo-check: gave up after 5 s: " + held_text(path, holder) + "\n");
    EXPECT_EQ(check.out_text, "") << "no report before anything ran";
}

}  // namespace
