// The controller when its threads cannot all be created, under a real limit on its address space:
// it must not run on without them, nor end as a success. Each thread's stack is as large as the
// stack limit, so an address-space limit set a little above what the controller uses while it
// waits for its board leaves room for a known number of threads.
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr rlim_t thread_stack = rlim_t{512} << 20;  // the stack limit, and so every thread's stack
constexpr auto end_deadline = 30s;

// ThreadSanitizer's run-time starts a thread of its own at the first pthread_create, its stack as
// large as every other: one more stack to leave room for. The test is built as the programs are.
#if defined(__SANITIZE_THREAD__)
constexpr rlim_t runtime_threads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr rlim_t runtime_threads = 1;
#else
constexpr rlim_t runtime_threads = 0;
#endif
#else
constexpr rlim_t runtime_threads = 0;
#endif

struct start_case {
    const char* name;
    int rows_created;  // the rows that find room, from the first (Keyboard) on
};

constexpr std::array<const char*, 4> rows{"Keyboard", "Output", "Input", "Alarm"};

void PrintTo(const start_case& c, std::ostream* out)
{
    *out << c.name;
}

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

struct ThreadStart : ::testing::TestWithParam<start_case> {};

TEST_P(ThreadStart, AThreadThatCannotBeCreatedEndsTheOthersWithStatus1)
{
    const start_case& c = GetParam();
    board_side board;
    const std::string program = controller_path();
    child_process controller = spawn_function_on_pty("controller", [&board, &program] {
        const rlimit stack{thread_stack, thread_stack};
        setrlimit(RLIMIT_STACK, &stack);
        execl(program.c_str(), program.c_str(), board.reply.c_str(), board.command.c_str(), nullptr);
        _exit(127);
    });
    const termios before = terminal_settings(controller.terminal_slave.fd);
    // Its read end open, it waits for the board in the command pipe's open: started, and no thread yet.
    const std::string reply = real_path(board.reply);
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !has_open(controller.pid, reply) && std::chrono::steady_clock::now() < end;) {
        pump(controller, 10ms);
    }
    ASSERT_TRUE(has_open(controller.pid, reply)) << controller.err_text;
    const long used_kb = virtual_size_kb(controller.pid);
    ASSERT_GT(used_kb, 0);
    // Room for the stacks of the rows that are to run, and half a stack more.
    const rlim_t stacks = static_cast<rlim_t>(c.rows_created) + runtime_threads;
    const rlim_t limit = static_cast<rlim_t>(used_kb) * 1024 + thread_stack * stacks + thread_stack / 2;
    const rlimit space{limit, limit};
    ASSERT_EQ(prlimit(controller.pid, RLIMIT_AS, &space, nullptr), 0);
    ASSERT_TRUE(board.connect(10s));

    // No key comes: the controller must end on its own.
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << "ran on without its threads:\n" << controller.out_text;
    EXPECT_EQ(exit_code(controller), 1) << controller.out_text << controller.err_text;
    const std::string& out = controller.out_text;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const std::string name = rows[static_cast<std::size_t>(i)];
        const bool created = i < c.rows_created;
        EXPECT_NE(out.find("Create thread '" + name + "' " + (created ? "OK" : "FAIL")), std::string::npos) << out;
        EXPECT_NE(out.find("Joining the thread " + name + " has been " +
                           (created ? "OK - exit value 0" : "FAIL - exit value none")),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(controller.err_text.rfind("ERROR: Cannot create all threads, exit program\n", 0), 0u)
        << controller.err_text;
    // The keyboard thread ended as the end of input ends it, without a key.
    EXPECT_EQ(count_of(controller.err_text, "set quit\n"), c.rows_created > 0 ? 1u : 0u) << controller.err_text;
    EXPECT_EQ(board.unread_commands(), "");
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(controller.terminal_slave.fd)), "");
}

const start_case start_cases[] = {
    {"NoThread", 0},
    {"OnlyTheKeyboardThread", 1},
    {"AllButTheAlarmThread", 3},
};

INSTANTIATE_TEST_SUITE_P(Controller, ThreadStart, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<start_case>& info) { return info.param.name; });

}  // namespace
