// The unchanged controller drives a board through kvo-link: the controller on a pseudo-terminal
// of its own, the test playing the board on another. The controller never learns that the board
// went away and came back; what it sent meanwhile is answered by nobody, so it shows '?'.
#include "link_test_board.h"

#include <gtest/gtest.h>

using namespace kvo_link_test;

namespace {

// The controller takes up to five seconds to end after 'q' (its alarm thread's sleep).
constexpr auto end_deadline = 20s;

TEST(LinkWithController, DrivesTheBoardAcrossAnUnplug)
{
    link_run run;
    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    // The link first: it waits in the reply pipe's open until the controller has its read end.
    run.link = spawn_with_pipes(link_program(), {run.device, run.command, run.reply});
    child_process controller = spawn_on_pty(controller_path(), {run.reply, run.command});
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", 15s)) << controller.out_text;

    const auto answered = [](char sent, char received) {
        return [=](const status_drawing& d) { return d.sent == sent && d.received == received; };
    };
    send_keys(controller, "h");
    ASSERT_EQ(read_exactly(run.board.master.fd, 1), "h");
    write_bytes(run.board.master.fd, "h");
    ASSERT_TRUE(wait_for_drawing(controller, answered('h', 'h'), 10s)) << controller.out_text;

    unplug(run.board, run.device);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "board gone", 10s)) << run.link.err_text;
    std::size_t from = controller.out_text.size();
    send_keys(controller, "3");
    ASSERT_TRUE(wait_for_drawing(controller, answered('3', '?'), 10s, from)) << controller.out_text;
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "commands are dropped", 10s)) << run.link.err_text;
    pump_for(controller, 600ms);  // more than a pass of its pipe reader: it saw no end of file
    ASSERT_TRUE(child_running(controller)) << controller.err_text;

    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    ASSERT_TRUE(wait_for_text(run.link, stream::err, "board back", 10s)) << run.link.err_text;
    from = controller.out_text.size();
    send_keys(controller, "h");
    EXPECT_EQ(read_exactly(run.board.master.fd, 1), "h") << "the dropped '3' was replayed";
    write_bytes(run.board.master.fd, "h");
    ASSERT_TRUE(wait_for_drawing(controller, answered('h', 'h'), 10s, from)) << controller.out_text;
    // An LED event from the board reaches the controller as well (it shows the LED on at start).
    from = controller.out_text.size();
    write_bytes(run.board.master.fd, "o");
    ASSERT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return d.led == "off"; }, 10s, from))
        << controller.out_text;

    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << controller.out_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
    EXPECT_TRUE(child_running(run.link)) << "the link ended with its controller: " << run.link.err_text;
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}

}  // namespace
