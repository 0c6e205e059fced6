// A side that takes no bytes holds up neither the other direction nor a stop: a board that reads
// none of its commands (the test holds the pseudo-terminal's master and reads nothing) and a
// controller that reads none of its replies. What waits longer than a second is dropped, the
// trace says so for each byte and standard error once.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <csignal>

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

}  // namespace
