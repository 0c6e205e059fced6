// SIGINT and SIGTERM end kvo-link in order at any stage: waiting for a controller, waiting for
// the board, or passing bytes. Status 0, the device's settings back, nothing reported as failed.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace kvo_link_test;

namespace {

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
