// Many starts and quits, with the quit key at every phase of the alarm's five-second sleep and
// with bytes from the board arriving as it is typed: every run must end in order, in time, with
// the terminal as it was.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <termios.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

using steady = std::chrono::steady_clock;

// A board played here writes into a pipe whose reader may be gone; that must fail, not kill.
const bool broken_pipe_ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

enum class board_kind {
    quiet,      // played here, holds the pipes and says nothing
    streaming,  // played here, LED events without pause until the controller has gone
    idle,       // the simulator, not blinking
    blinking,   // the simulator, toggling every 50 ms
};

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

class ControllerRun : public testing::Test {
protected:
    temp_dir dir;
    std::string reply = dir.fifo("reply");
    std::string command = dir.fifo("command");
    child_process controller;
    termios before{};
    steady::time_point running_since;
    child_process simulator;
    scoped_fd board_in;
    scoped_fd board_out;
    std::atomic<bool> stop_stream{false};
    std::thread stream_thread;

    ~ControllerRun() override
    {
        // A controller that hung is killed first, so that a writer blocked on a full pipe returns.
        if (controller.pid > 0 && !controller.reaped) {
            kill(controller.pid, SIGKILL);
            wait_exit(controller, 10s);
        }
        stop_stream = true;
        if (stream_thread.joinable()) {
            stream_thread.join();
        }
    }

    void start(board_kind kind)
    {
        // Without a board the controller waits in its open of the command pipe: the terminal is
        // still as it came, and that is what it must be again at the end.
        controller = spawn_on_pty(controller_path(), {reply, command});
        ASSERT_EQ(tcgetattr(controller.terminal_slave.fd, &before), 0);
        if (kind == board_kind::idle || kind == board_kind::blinking) {
            simulator = spawn_with_pipes(simulator_path(), {command, reply});
        } else {
            board_in = scoped_fd(open_fifo_read(command));
            board_out = scoped_fd(open_fifo_write(reply, 10s));
            ASSERT_GE(board_out.fd, 0);
        }
        ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", 10s))
            << controller.out_text << controller.err_text;
        running_since = steady::now();
        termios running{};
        ASSERT_EQ(tcgetattr(controller.terminal_slave.fd, &running), 0);
        EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u) << "not in raw mode while running";
        if (kind == board_kind::blinking) {
            send_keys(controller, "1");
        }
        if (kind == board_kind::streaming) {
            stream_thread = std::thread([this, fd = board_out.fd] {
                const char events[] = "xo";
                for (int i = 0; !stop_stream; i = 1 - i) {
                    if (write(fd, &events[i], 1) < 0 && errno != EINTR) {
                        return;  // the controller has closed the reply pipe
                    }
                    usleep(200);
                }
            });
        }
    }

    // Keeps reading the controller's output until `at` after the threads started.
    void run_until(milliseconds at)
    {
        while (steady::now() < running_since + at) {
            pump(controller, 20ms);
        }
    }

    // A held-up terminal can still hold many drawings when the program ends; the test keeps the
    // terminal open, so its end never shows as end of file: read until nothing more comes.
    void drain_terminal()
    {
        for (std::size_t had = 0; had != controller.out_text.size();) {
            had = controller.out_text.size();
            pump(controller, 200ms);
        }
    }

    // Types q (unless typed already) and checks the whole orderly end.
    void expect_orderly_end(bool type_quit = true)
    {
        const auto quit_at = steady::now();
        if (type_quit) {
            send_keys(controller, "q");
        }
        ASSERT_TRUE(wait_exit(controller, 15s)) << "still running 15 s after q\n" << controller.err_text;
        EXPECT_LT(steady::now() - quit_at, 15s);
        drain_terminal();
        EXPECT_EQ(exit_code(controller), 0) << controller.err_text;

        // Joined in table order, each with exit value 0.
        std::size_t at = controller.out_text.find("Call join to the thread Keyboard");
        for (const char* name : {"Keyboard", "Output", "Input", "Alarm"}) {
            const std::string joined =
                std::string("Joining the thread ") + name + " has been OK - exit value 0\r\n";
            const std::size_t found = controller.out_text.find(joined, at);
            ASSERT_NE(found, std::string::npos) << name << " not joined in order with exit value 0:\n"
                                                << controller.out_text.substr(at);
            at = found + joined.size();
        }
        for (const char* exit_line :
             {"Exit keyboard thread", "Exit output thread", "Exit in_pipe thread", "Exit alarm thread"}) {
            EXPECT_EQ(count_of(controller.err_text, exit_line), 1u) << controller.err_text;
        }
        EXPECT_EQ(controller.err_text.find("Error"), std::string::npos) << controller.err_text;

        termios after{};
        ASSERT_EQ(tcgetattr(controller.terminal_slave.fd, &after), 0);
        EXPECT_TRUE(same_settings(after, before)) << "terminal settings not restored";
    }
};

constexpr int cycles = 20;
constexpr int kinds = 4;

// Most spread over the first alarm period; the last few close around its first pass (about five
// seconds after the threads start), where the last broadcasts and the final drawing meet.
constexpr int spread = 12;

milliseconds delay_of(int cycle)
{
    return milliseconds(cycle < spread ? cycle * 400 : 4900 + (cycle - spread) * 20);
}

class QuitCycle : public ControllerRun, public testing::WithParamInterface<int> {};

TEST_P(QuitCycle, EndsInOrderWithinAlarmWindow)
{
    ASSERT_NO_FATAL_FAILURE(start(static_cast<board_kind>(GetParam() % kinds)));
    run_until(delay_of(GetParam()));
    expect_orderly_end();
}

std::string cycle_name(const testing::TestParamInfo<int>& info)
{
    const char* const names[kinds] = {"quiet", "streaming", "idle", "blinking"};
    return std::string(names[info.param % kinds]) + "_after_" + std::to_string(delay_of(info.param).count()) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Cycles, QuitCycle, testing::Range(0, cycles), cycle_name);

// The terminal stops taking output (the test does not read it) while LED events pour in, so the
// output thread is held in its drawing, the lock held with it. The quit key and the alarm's
// first pass then both queue up behind it, and when the terminal drains every other thread's
// last broadcast can come before the final drawing. The run must still end.
class QuitWhileLineHeldUp : public ControllerRun, public testing::WithParamInterface<int> {};

TEST_P(QuitWhileLineHeldUp, StillEnds)
{
    ASSERT_NO_FATAL_FAILURE(start(board_kind::streaming));
    run_until(3500ms);
    // From here nothing is read from the terminal: its buffer fills within a moment.
    std::this_thread::sleep_for(500ms);
    send_keys(controller, "q");
    // Past the alarm's first pass, which now waits for the lock as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800 + 100 * GetParam()));
    expect_orderly_end(false);
}

INSTANTIATE_TEST_SUITE_P(Repeats, QuitWhileLineHeldUp, testing::Range(0, 10));

}  // namespace
