// SIGINT and SIGTERM end kvo-link in order at any stage: waiting for a controller, waiting for
// the board, or passing bytes. Status 0, the device's settings back, nothing reported as failed.
// The other signals that end a program from outside end the link in the same order, and then by
// themselves, so that its parent sees which one it was.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/wait.h>

using namespace kvo_link_test;

namespace {

// The last line of a text, without its newline.
std::string last_line(std::string text)
{
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

TEST(LinkStop, EachEndingSignalPutsTheLineBackAndCompletesTheRecord)
{
    const no_core_dumps guard;
    const struct {
        int signal;
        bool ends_by_it;  // false: status 0
    } table[] = {
        {SIGINT, false}, {SIGTERM, false}, {SIGHUP, true},  {SIGQUIT, true},
        {SIGUSR1, true}, {SIGUSR2, true},  {SIGALRM, true}, {SIGPIPE, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(sigabbrev_np(row.signal));
        link_run run;
        run.board = plug_pty_board();
        point_link(run.device, run.board.slave_path);
        const termios before = terminal_settings(run.board.slave.fd);
        const std::string vcd = run.dir.file("wave.vcd");
        ASSERT_NO_FATAL_FAILURE(run.start({"--vcd", vcd}, false));
        ASSERT_EQ(run.to_board("h"), "h");
        ASSERT_EQ(run.from_board("h"), "h");
        ASSERT_NE(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "")
            << "the line was never set";

        kill(run.link.pid, row.signal);
        ASSERT_TRUE(wait_exit(run.link, 10s)) << "still running after the signal: " << run.link.err_text;
        if (row.ends_by_it) {
            ASSERT_TRUE(WIFSIGNALED(run.link.exit_status)) << "wait status " << run.link.exit_status;
            EXPECT_EQ(WTERMSIG(run.link.exit_status), row.signal);
        } else {
            EXPECT_EQ(exit_code(run.link), 0) << "wait status " << run.link.exit_status;
        }
        EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
        const std::string text = file_text(vcd);
        EXPECT_EQ(last_line(text).substr(0, 1), "#") << "the waveform has no last time:\n" << text;
        EXPECT_EQ(run.link.err_text.find("kvo-link: poll"), std::string::npos) << run.link.err_text;
    }
}

TEST(LinkStop, AHangUpIgnoredAtTheStartStaysIgnored)
{
    // As under nohup: the link inherits SIGHUP ignored, keeps it so, and still stops on SIGTERM.
    link_run run;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction found {};
    sigaction(SIGHUP, &ignore, &found);
    run.start();
    sigaction(SIGHUP, &found, nullptr);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    kill(run.link.pid, SIGHUP);
    EXPECT_EQ(run.to_board("h"), "h");
    EXPECT_EQ(run.from_board("o"), "o");
    ASSERT_TRUE(child_running(run.link)) << "status " << run.link.exit_status;
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}

TEST(LinkStop, WhileWaitingForAControllerEndsInOrder)
{
    const struct {
        const char* name;
        int signal;
        milliseconds after;
    } table[] = {{"SIGTERM at once", SIGTERM, 0ms}, {"SIGINT at once", SIGINT, 0ms}, {"SIGTERM later", SIGTERM, 300ms}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        link_run run;
        run.board = plug_pty_board();
        const termios before = terminal_settings(run.board.slave.fd);
        // Nobody reads the reply pipe: the link waits for a controller.
        run.link = spawn_with_pipes(link_program(), {run.board.slave_path, run.command, run.reply});
        ASSERT_TRUE(wait_for_text(run.link, stream::err, "kvo-link: board on ", 10s)) << run.link.err_text;
        pump_for(run.link, row.after);
        ASSERT_TRUE(run.stop(row.signal)) << "status " << run.link.exit_status << ": " << run.link.err_text;
        EXPECT_EQ(run.link.err_text.find("Cannot open"), std::string::npos) << run.link.err_text;
        EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
    }
}

TEST(LinkStop, WhileTheBoardIsAwayEndsInOrder)
{
    link_run run;
    ASSERT_NO_FATAL_FAILURE(run.start({}, false, "waiting for it"));
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}

TEST(LinkStop, WhileAWriteToTheBoardWaitsEndsInOrder)
{
    // The board reads nothing: the device's output queue fills and the link's write waits in it.
    link_run run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    const termios line = terminal_settings(run.board.slave.fd);
    const std::string load(256 * 1024, 'h');
    write_bytes(run.command_out.fd, load.substr(0, 60000));
    pump_for(run.link, 300ms);
    EXPECT_TRUE(run.stop()) << "a waiting write kept it from ending: " << run.link.err_text;
    EXPECT_NE(terminal_settings_difference(line, terminal_settings(run.board.slave.fd)), "")
        << "the raw line was left in place";
}

}  // namespace
