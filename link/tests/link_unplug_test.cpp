// A board that goes away and comes back, and controllers that come and go: kvo-link keeps both
// pipe ends open throughout, drops what cannot be delivered, and waits without spinning.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include <termios.h>
#include <unistd.h>

using namespace kvo_link_test;

namespace {

// A bound that only a spinning loop passes: 5 % of a core. An idle link uses next to nothing.
constexpr long spin_bound_percent = 5;

// CPU time the link uses over `span`, as a share of one core in percent.
long cpu_percent_over(link_run& run, milliseconds span)
{
    const long before = cpu_time_ms(run.link.pid);
    pump_for(run.link, span);
    const long after = cpu_time_ms(run.link.pid);
    return before < 0 || after < 0 ? -1 : (after - before) * 100 / span.count();
}

// The controller's read end is still open at the far side: empty, but no end of file.
void expect_reply_pipe_open(const link_run& run)
{
    char byte = 0;
    const ssize_t got = read(run.reply_in.fd, &byte, 1);
    EXPECT_EQ(got, -1) << "the reply pipe gave a byte or an end of file";
    EXPECT_EQ(errno, EAGAIN);
}

TEST(LinkUnplug, BoardGoesAndComesBackTwiceWhileTheControllerSeesNoEnd)
{
    link_run run;
    const std::string trace = run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", trace}));
    ASSERT_EQ(run.to_board("h"), "h");
    ASSERT_EQ(run.from_board("h"), "h");

    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("absence " + std::to_string(round));
        const std::size_t from = run.link.err_text.size();
        unplug(run.board, run.device);
        ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: board gone from " + run.device, 10s, from))
            << run.link.err_text;
        EXPECT_EQ(count_of(run.link.err_text, "board gone"), round) << run.link.err_text;
        expect_reply_pipe_open(run);

        // Commands while the board is away: taken, dropped, said once.
        ASSERT_EQ(write(run.command_out.fd, "123", 3), 3) << "the command pipe broke";
        ASSERT_TRUE(wait_for_text(run.link, stream::err, "commands are dropped", 10s, from)) << run.link.err_text;
        ASSERT_EQ(write(run.command_out.fd, "45", 2), 2);
        ASSERT_TRUE(wait_for_file_count(trace, "'5' 0x35  board away", round, 10s)) << file_text(trace);
        if (round == 1) {
            const long percent = cpu_percent_over(run, 2000ms);
            EXPECT_LT(percent, spin_bound_percent) << "the wait for the board spins";
        }
        EXPECT_EQ(count_of(run.link.err_text, "commands are dropped"), round) << run.link.err_text;
        EXPECT_EQ(count_of(run.link.err_text, "board gone"), round) << "said more than once per absence";
        expect_reply_pipe_open(run);

        // Plugged in again, on a new device behind the same name.
        run.board = plug_pty_board();
        point_link(run.device, run.board.slave_path);
        ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: board back on " + run.device, 10s, from))
            << run.link.err_text;
        EXPECT_EQ(count_of(run.link.err_text, "board back"), round);
        EXPECT_EQ(terminal_settings(run.board.slave.fd).c_lflag & (ECHO | ICANON), 0u) << "the line is not set again";
        // The dropped commands are not replayed: the board gets the new one alone.
        EXPECT_EQ(run.to_board("h"), "h");
        EXPECT_EQ(run.from_board("a"), "a");
    }
    ASSERT_TRUE(run.stop()) << run.link.err_text;
    const std::string text = file_text(trace);
    EXPECT_EQ(count_of(text, "board gone  ("), 2u) << text;
    EXPECT_EQ(count_of(text, "board back  /dev/pts/"), 2u) << text;
    EXPECT_EQ(count_of(text, "  board away\n"), 10u) << text;
}

struct untaken_case {
    const char* name;
    untaken kind;
};

void PrintTo(const untaken_case& c, std::ostream* out)
{
    *out << c.name;
}

class LinkUnplugUntaken : public ::testing::TestWithParam<untaken_case> {};

// The path of a board that went away comes to name a terminal the link must not take (the next
// pseudo-terminal of that number, a link another user planted): the board is still away, which
// is said once, and the terminal is left alone until the path names the board again.
TEST_P(LinkUnplugUntaken, IsNotTakenForTheBoardAndSaidOnceThenTheBoardIs)
{
    const untaken kind = GetParam().kind;
    if (untaken_needs_root(kind) && geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    link_run run;
    const std::string trace = run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", trace}));
    unplug(run.board, run.device);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: board gone from " + run.device, 10s))
        << run.link.err_text;

    const untaken_device device = make_untaken(kind, run.dir);
    const termios before = terminal_settings(device.slave_fd);
    point_link(run.device, device.path);
    const std::string said = "kvo-link: " + refusal_text(device, kind, run.device) + "; waiting for the board\n";
    ASSERT_TRUE(wait_for_text(run.link, stream::err, said, 10s)) << run.link.err_text;
    pump_for(run.link, 1000ms);  // a few more tries
    EXPECT_EQ(count_of(run.link.err_text, said), 1u) << run.link.err_text;
    EXPECT_EQ(count_of(run.link.err_text, "board back"), 0u) << run.link.err_text;
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(device.slave_fd)), "");
    EXPECT_EQ(count_of(file_text(trace), "  refused     "), 1u) << file_text(trace);

    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: board back on " + run.device, 10s))
        << run.link.err_text;
    EXPECT_EQ(run.to_board("h"), "h");
    EXPECT_EQ(run.from_board("a"), "a");
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkUnplugUntaken,
                         ::testing::Values(untaken_case{"session_terminal", untaken::session_terminal},
                                           untaken_case{"foreign_terminal", untaken::foreign_terminal},
                                           untaken_case{"foreign_link", untaken::foreign_link},
                                           untaken_case{"held", untaken::held}),
                         [](const ::testing::TestParamInfo<untaken_case>& info) { return info.param.name; });

TEST(LinkUnplug, AMissingDeviceIsWaitedForAndTakenWhenItComes)
{
    link_run run;
    // Said with what to check: a mistyped name is waited for as well.
    ASSERT_NO_FATAL_FAILURE(run.start({}, false,
                                      "kvo-link: no board on " + run.device +
                                          " yet; waiting for it (check that it is plugged in and that the path is "
                                          "right: ls /dev/serial/by-id)\n"));
    pump_for(run.link, 1000ms);
    EXPECT_EQ(count_of(run.link.err_text, "waiting for it"), 1u) << run.link.err_text;
    ASSERT_TRUE(child_running(run.link));
    ASSERT_EQ(write(run.command_out.fd, "h", 1), 1);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "commands are dropped", 10s)) << run.link.err_text;
    expect_reply_pipe_open(run);

    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: board back on " + run.device, 10s))
        << run.link.err_text;
    EXPECT_EQ(run.to_board("3"), "3");
    EXPECT_EQ(run.from_board("a"), "a");
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}

TEST(LinkUnplug, AControllerThatLeavesIsFollowedByTheNext)
{
    link_run run;
    const std::string trace = run.dir.file("trace");
    ASSERT_NO_FATAL_FAILURE(run.start({"--trace", trace}));
    ASSERT_EQ(run.to_board("h"), "h");
    ASSERT_EQ(run.from_board("h"), "h");

    // The controller ends: its command pipe's write end and its reply pipe's read end close.
    run.command_out.close();
    run.reply_in.close();
    write_bytes(run.board.master.fd, "ox");
    ASSERT_TRUE(wait_for_file_count(trace, "'x' 0x78  no controller", 1, 10s)) << file_text(trace);
    EXPECT_NE(file_text(trace).find("'o' 0x6f  no controller"), std::string::npos);
    const long percent = cpu_percent_over(run, 1500ms);
    EXPECT_LT(percent, spin_bound_percent) << "the loop spins on the command pipe's end of file";
    ASSERT_TRUE(child_running(run.link)) << run.link.err_text;

    ASSERT_NO_FATAL_FAILURE(run.connect_controller());
    EXPECT_EQ(run.to_board("5"), "5");
    EXPECT_EQ(run.from_board("a"), "a") << "bytes dropped while nobody read came back";
    EXPECT_TRUE(run.stop()) << run.link.err_text;
    EXPECT_EQ(run.link.err_text.find("no more commands"), std::string::npos) << run.link.err_text;
}

}  // namespace
