// One controller and one board per pair of pipes, with the real programs: a second controller on
// the reply pipe of a running one, or a second simulator on the command pipe of a running one, is
// refused with status 100 and the reason, and the pair that runs goes on as if nothing happened.
// A program that was killed leaves nothing behind that keeps the next one out, and a program given
// the two paths in the other one's order is refused at once, as the pipe it reads is taken.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 20s;
constexpr auto end_deadline = 20s;

const std::string held =
    "  another program holds it: one controller and one board per pair of pipes; check the order of "
    "the two paths, or look for a program already running on them\n";

struct OnePair : testing::Test {
    temp_dir dir;
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
    child_process simulator = spawn_with_pipes(simulator_path(), {command, reply});
    child_process controller = spawn_on_pty(controller_path(), {reply, command});

    void SetUp() override
    {
        ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
            << controller.err_text;
    }

    void TearDown() override
    {
        if (!child_running(controller)) {
            return;
        }
        send_keys(controller, "q");
        EXPECT_TRUE(wait_exit(controller, end_deadline));
        EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
    }

    // The running pair still talks: a hello goes out, the board says so, its answer comes back.
    void expect_pair_answers(child_process& board, std::size_t hellos)
    {
        send_keys(controller, "h");
        EXPECT_TRUE(wait_for_drawing(
            controller, [](const status_drawing& d) { return d.sent == 'h' && d.received == 'h'; }, 10s,
            controller.out_text.size()))
            << controller.err_text;
        ASSERT_TRUE(child_running(board)) << "the board has ended\n" << board.err_text;
        for (const auto end = std::chrono::steady_clock::now() + 5s;
             count_of(board.out_text, "hello\n") < hellos && std::chrono::steady_clock::now() < end;) {
            pump(board, 100ms);
        }
        EXPECT_EQ(count_of(board.out_text, "hello\n"), hellos) << board.out_text;
        EXPECT_EQ(controller.err_text.find("Error"), std::string::npos) << controller.err_text;
    }

    void end_board(child_process& board)
    {
        send_keys(controller, "b");
        ASSERT_TRUE(wait_exit(board, end_deadline));
        EXPECT_EQ(exit_code(board), 0) << board.err_text;
    }
};

TEST_F(OnePair, SecondControllerOnTheReplyPipeIsRefusedAndTheFirstGoesOn)
{
    expect_pair_answers(simulator, 1);
    child_process second = spawn_on_pty(controller_path(), {reply, command});
    ASSERT_TRUE(wait_exit(second, end_deadline)) << "a second controller runs beside the first";
    EXPECT_EQ(exit_code(second), 100);
    EXPECT_EQ(second.err_text, "Cannot open named pipe port " + reply + "\n" + held);
    EXPECT_EQ(second.out_text, "") << "the refused controller started up";
    expect_pair_answers(simulator, 2);
    end_board(simulator);
}

TEST_F(OnePair, SecondSimulatorOnTheCommandPipeIsRefusedAndTheFirstGoesOn)
{
    expect_pair_answers(simulator, 1);
    child_process second = spawn_with_pipes(simulator_path(), {command, reply});
    ASSERT_TRUE(wait_exit(second, end_deadline)) << "a second simulator runs beside the first";
    EXPECT_EQ(exit_code(second), 100);
    EXPECT_EQ(second.err_text, "Cannot open named pipe port " + command + "\n" + held);
    EXPECT_EQ(second.out_text, "");
    // The refused one opened the command pipe for reading and closed it again, and never came to
    // the reply pipe: the controller sees no end of file, and the pair talks on.
    expect_pair_answers(simulator, 2);
    end_board(simulator);
}

TEST_F(OnePair, KilledSimulatorKeepsNoNewOneOut)
{
    expect_pair_answers(simulator, 1);
    kill(simulator.pid, SIGKILL);
    ASSERT_TRUE(wait_exit(simulator, end_deadline));
    child_process next = spawn_with_pipes(simulator_path(), {command, reply});
    ASSERT_TRUE(wait_until_open(next.pid, reply, 10s)) << next.err_text;
    expect_pair_answers(next, 1);
    EXPECT_EQ(next.err_text, "");
    end_board(next);
}

TEST_F(OnePair, ControllerThatQuitKeepsNoNewOneOut)
{
    expect_pair_answers(simulator, 1);
    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline));
    controller = spawn_on_pty(controller_path(), {reply, command});
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    expect_pair_answers(simulator, 2);
    end_board(simulator);
}

// Waits until process `pid` holds a lock taken with flock, as /proc/locks shows it: a program
// that holds one has its read end and has not been refused on it.
bool wait_until_locked(pid_t pid, milliseconds deadline)
{
    for (const auto end = std::chrono::steady_clock::now() + deadline;;) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            std::istringstream fields(line);
            std::string number;
            std::string kind;
            std::string strength;
            std::string access;
            pid_t holder = 0;
            if (fields >> number >> kind >> strength >> access >> holder && kind == "FLOCK" && holder == pid) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        usleep(2000);
    }
}

// One program given the other one's order of the paths, so that both would read the same pipe and
// each wait in the open of a pipe that nobody reads. The one started second finds the lock of the
// first on its read end and is refused at once; the first waits on, and pairs with a partner
// that comes with the right order.
struct swap_case {
    const char* name;
    bool controller_first;
};

void PrintTo(const swap_case& c, std::ostream* out)
{
    *out << c.name;
}

struct SwappedPaths : testing::TestWithParam<swap_case> {};

TEST_P(SwappedPaths, TheSecondProgramIsRefusedAtOnceAndTheFirstStillPairs)
{
    const swap_case& c = GetParam();
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const auto start_controller = [](const std::string& read, const std::string& write) {
        return spawn_on_pty(controller_path(), {read, write});
    };
    const auto start_simulator = [](const std::string& read, const std::string& write) {
        return spawn_with_pipes(simulator_path(), {read, write});
    };
    child_process first = c.controller_first ? start_controller(reply, command) : start_simulator(command, reply);
    ASSERT_TRUE(wait_until_locked(first.pid, 10s)) << "the first program took no lock on its read end";
    // The first one's order, which reads what the first reads.
    const std::string& taken = c.controller_first ? reply : command;
    const std::string& other = c.controller_first ? command : reply;
    child_process second = c.controller_first ? start_simulator(taken, other) : start_controller(taken, other);
    ASSERT_TRUE(wait_exit(second, 5s)) << "the second program waits with the paths swapped";
    EXPECT_EQ(exit_code(second), 100);
    EXPECT_EQ(second.err_text, "Cannot open named pipe port " + taken + "\n" + held);
    EXPECT_EQ(second.out_text, "");
    ASSERT_TRUE(child_running(first)) << first.err_text;

    child_process partner = c.controller_first ? start_simulator(command, reply) : start_controller(reply, command);
    child_process& controller = c.controller_first ? first : partner;
    child_process& simulator = c.controller_first ? partner : first;
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    send_keys(controller, "h");
    EXPECT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return d.sent == 'h' && d.received == 'h'; }, 10s))
        << controller.err_text;
    send_keys(controller, "b");
    ASSERT_TRUE(wait_exit(simulator, end_deadline)) << simulator.err_text;
    EXPECT_EQ(exit_code(simulator), 0) << simulator.err_text;
    EXPECT_EQ(simulator.out_text, "hello\nbye\n");
    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
}

INSTANTIATE_TEST_SUITE_P(OnePair, SwappedPaths,
                         testing::Values(swap_case{"ControllerFirstSimulatorSwapped", true},
                                         swap_case{"SimulatorFirstControllerSwapped", false}),
                         [](const testing::TestParamInfo<swap_case>& info) { return info.param.name; });

}  // namespace
