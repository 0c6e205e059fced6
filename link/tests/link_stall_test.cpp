// A side that takes no bytes holds up neither the other direction nor a stop: a board that reads
// none of its commands (the test holds the pseudo-terminal's master and reads nothing) and a
// controller that reads none of its replies. What waits longer than a second is dropped, the
// trace says so for each byte and standard error once. Nor does the link's own standard error,
// with the trace on it: a pipe whose reader stops, a terminal stopped by Ctrl-S.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace kvo_link_test;

namespace {

// More than a pseudo-terminal or a pipe holds, and more than the link's own queue.
constexpr std::size_t flood = 96 * 1024;

// SIGTERM ends the link in order before a deadline, whatever the stalled side does.
void expect_prompt_stop(link_run& run)
{
    ASSERT_TRUE(end_by_signal(run.link, SIGTERM, 5s)) << "a stalled side kept the link from ending: " << run.link.err_text;
    EXPECT_EQ(exit_code(run.link), 0) << run.link.err_text;
}

TEST(LinkStall, ABoardThatTakesNoBytesStillHasItsEventsPassed)
{
    link_run run;
    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    const termios before = terminal_settings(run.board.slave.fd);
    const std::string trace = run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", trace}, false));

    EXPECT_EQ(write_within(run.command_out.fd, std::string(flood, 'h'), 10s), flood)
        << "the link stopped reading commands: " << run.link.err_text;
    // The board's LED event, sent while its input is full.
    write_bytes(run.board.master.fd, "x");
    EXPECT_EQ(read_exactly(run.reply_in.fd, 1, 5s), "x") << "held up behind the commands";
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: the board takes no bytes", 10s)) << run.link.err_text;
    ASSERT_TRUE(wait_for_file_count(trace, "dropped     'h' 0x68  board stalled\n", 1, 5s));
    // More commands while it still takes none: dropped as well, and not said again.
    const std::size_t dropped = count_of(file_text(trace), "board stalled\n");
    ASSERT_EQ(write_within(run.command_out.fd, std::string(4096, '3'), 10s), 4096u);
    EXPECT_TRUE(wait_for_file_count(trace, "dropped     '3' 0x33  board stalled\n", 1, 5s)) << run.link.err_text;
    EXPECT_GT(count_of(file_text(trace), "board stalled\n"), dropped);
    pump_for(run.link, 100ms);
    EXPECT_EQ(count_of(run.link.err_text, "the board takes no bytes"), 1u) << run.link.err_text;

    ASSERT_NO_FATAL_FAILURE(expect_prompt_stop(run));
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
    EXPECT_EQ(run.link.err_text.find("board gone"), std::string::npos) << run.link.err_text;
}

TEST(LinkStall, AControllerThatReadsNoRepliesStillHasItsCommandsPassed)
{
    link_run run;
    const std::string trace = run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", trace}));

    // The controller holds its reply pipe open and reads nothing.
    EXPECT_EQ(write_within(run.board.master.fd, std::string(flood, 'o'), 10s), flood)
        << "the link stopped reading the board: " << run.link.err_text;
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: the controller reads no replies", 10s))
        << run.link.err_text;
    EXPECT_TRUE(wait_for_file_count(trace, "dropped     'o' 0x6f  controller stalled\n", 1, 5s));
    for (const char* command : {"3", "h", "e"}) {
        EXPECT_EQ(run.to_board(command), command) << "held up behind the replies";
    }
    pump_for(run.link, 100ms);
    EXPECT_EQ(count_of(run.link.err_text, "the controller reads no replies"), 1u) << run.link.err_text;
    EXPECT_TRUE(child_running(run.link)) << run.link.err_text;

    // It reads again: what the pipe and the queue held, then what the board says next.
    write_bytes(run.board.master.fd, "x");
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (got.find('x') == std::string::npos && std::chrono::steady_clock::now() < end) {
        got += read_bytes(run.reply_in.fd, 4096, 100ms);
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 'x') << "the next byte never came, or more after it";
    EXPECT_EQ(got.find_first_not_of('o'), got.size() - 1) << "not the board's bytes in order";
    ASSERT_NO_FATAL_FAILURE(expect_prompt_stop(run));
}

// Bytes both ways, 256 at a time, `rounds` times: each must pass. A trace line a byte each way,
// more than a pipe or a terminal and the link's own room for standard error hold.
void pass_bytes(link_run& run, int rounds)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i) {
        bytes += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";
    }
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(run.to_board(bytes), bytes) << "round " << round;
        ASSERT_EQ(run.from_board(bytes), bytes) << "round " << round;
    }
}

constexpr int stall_rounds = 10;

// SIGTERM, with nobody taking the link's standard error: it ends within `deadline`. Its output is
// not read meanwhile (wait_exit would read it), only afterwards.
void expect_stop_while_stalled(link_run& run, std::chrono::milliseconds deadline)
{
    ASSERT_EQ(kill(run.link.pid, SIGTERM), 0);
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (child_running(run.link) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(child_running(run.link)) << "SIGTERM was not taken within " << deadline.count() << " ms";
    ASSERT_TRUE(end_by_signal(run.link, SIGKILL, 10s));
}

TEST(LinkStall, AStandardErrorWhoseReaderStopsHoldsUpNeitherTheBytesNorAStop)
{
    link_run run;
    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    const termios before = terminal_settings(run.board.slave.fd);
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", "-"}, false));
    // Nobody reads the link's standard error from here.
    ASSERT_NO_FATAL_FAILURE(pass_bytes(run, stall_rounds));
    // Read again: what waited comes, then the loss, said once.
    const std::string said = "kvo-link: standard error took nothing for a while: ";
    ASSERT_TRUE(wait_for_text(run.link, stream::err, said, 10s)) << run.link.err_text.size();
    pump_for(run.link, 200ms);
    EXPECT_EQ(count_of(run.link.err_text, said), 1u);
    const std::string tail = run.link.err_text.substr(run.link.err_text.find(said));
    EXPECT_NE(tail.find(" lines were dropped\n"), std::string::npos) << tail.substr(0, 200);
    EXPECT_EQ(run.link.err_text.back(), '\n') << "a line cut";
    // A second stall, and a stop in it.
    ASSERT_NO_FATAL_FAILURE(pass_bytes(run, stall_rounds));
    ASSERT_NO_FATAL_FAILURE(expect_stop_while_stalled(run, 2s));
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
    EXPECT_EQ(exit_code(run.link), 1) << "the trace lost lines: not whole";
}

// The link's standard error on a terminal of the test's, as a shell leaves it (IXON on), stopped
// by Ctrl-S and never let go again.
TEST(LinkStall, CtrlSOnTheLinksTerminalHoldsUpNeitherTheBytesNorAStop)
{
    int master = -1;
    int slave = -1;
    char slave_path[256];
    ASSERT_EQ(openpty(&master, &slave, slave_path, nullptr, nullptr), 0);
    const scoped_fd terminal(master);
    const scoped_fd terminal_slave(slave);
    termios settings = terminal_settings(slave);
    settings.c_iflag |= IXON;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
    link_run run;
    run.launcher = {"/bin/sh", "-c", std::string("exec \"$@\" 2>") + slave_path, "sh"};
    // What the link says goes to the terminal: ready once the command pipe is open.
    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    const termios before = terminal_settings(run.board.slave.fd);
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", "-"}, false, ""));
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (shown.find("kvo-link: board on ") == std::string::npos && std::chrono::steady_clock::now() < end) {
        shown += read_bytes(master, 4096, 100ms);
    }
    ASSERT_NE(shown.find("kvo-link: board on "), std::string::npos) << shown;
    ASSERT_EQ(write(master, "\x13", 1), 1);  // Ctrl-S
    ASSERT_NO_FATAL_FAILURE(pass_bytes(run, stall_rounds));
    ASSERT_NO_FATAL_FAILURE(expect_stop_while_stalled(run, 2s));
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
    EXPECT_EQ(exit_code(run.link), 1) << "the trace lost lines: not whole";
}

}  // namespace
