// A board that stops reading, played by the test: it holds the command pipe's read end and never
// reads, and the pipe is full. A command key then costs a bounded wait and takes the failed-send
// path, the other threads go on (replies still show on the status line), and `q` still ends the
// controller in order.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 20s;
constexpr auto end_deadline = 20s;

// Fills the FIFO through a write end of its own, without ever blocking: whole pages first, then
// single bytes into whatever is left.
void fill_fifo(const std::string& path)
{
    scoped_fd filler(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(filler.fd, 0);
    const std::string page(4096, 'z');
    while (write(filler.fd, page.data(), page.size()) > 0) {
    }
    while (write(filler.fd, "z", 1) == 1) {
    }
}

TEST(StuckBoard, SendIntoAFullCommandPipeFailsInTimeAndTheControllerGoesOn)
{
    board_side board;
    child_process controller = spawn_on_pty(controller_path(), {board.reply, board.command});
    ASSERT_TRUE(board.connect(start_deadline));
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    ASSERT_NO_FATAL_FAILURE(fill_fifo(board.command));

    send_keys(controller, "3");
    ASSERT_TRUE(wait_for_text(controller, stream::err, "ERROR: Cannot send command to Nucleo, exit program\n", 10s))
        << "the send still waits";
    // The status line is drawn on: a reply that comes now is shown, the failed command is not.
    write_bytes(board.replies.fd, "h");
    EXPECT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return d.received == 'h'; }, 10s))
        << controller.out_text;
    for (const status_drawing& d : status_drawings(controller.out_text)) {
        EXPECT_NE(d.sent, '3') << "the command that was not sent is shown as sent";
    }

    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << "q did not end it\n" << controller.err_text;
    EXPECT_EQ(exit_code(controller), 1) << "a failed send ended as a success\n" << controller.err_text;
    EXPECT_NE(controller.out_text.find("Joining the thread Keyboard has been OK - exit value 1"), std::string::npos)
        << controller.out_text;
    EXPECT_EQ(count_of(controller.err_text, "ERROR: Cannot send command"), 1u);
}

}  // namespace
