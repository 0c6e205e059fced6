// A controller that starts where another one was served: bytes that the board sent to the one
// before, and that nobody read, still wait in the reply pipe. They are dropped before the threads
// start, so the new controller counts none of them; what the board sends afterwards counts.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 20s;
constexpr auto end_deadline = 20s;

TEST(StaleReplies, LeftoversOfTheControllerBeforeAreNotCounted)
{
    temp_dir dir;
    const std::string reply = dir.fifo("reply");
    const std::string command = dir.fifo("command");
    // The controller before: it read nothing of eight LED-on events and a reply, then went away.
    // The board keeps its write end, so the bytes stay in the pipe.
    scoped_fd previous_controller(open_fifo_read(reply));
    scoped_fd board_out(open_fifo_write(reply, 5s));
    ASSERT_GE(board_out.fd, 0);
    write_bytes(board_out.fd, "xoxoxoxoxoxoxoxoa");
    previous_controller.close();
    scoped_fd board_in(open_fifo_read(command));

    child_process controller = spawn_on_pty(controller_path(), {reply, command});
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
        << controller.err_text;
    // The pipe-reader thread's first passes: anything left in the pipe would be shown by now.
    pump_for(controller, 1200ms);
    const auto drawings = status_drawings(controller.out_text);
    ASSERT_FALSE(drawings.empty());
    for (const status_drawing& d : drawings) {
        EXPECT_EQ(d.ticker, 0) << d.text;
        EXPECT_EQ(d.received, '?') << d.text;
        EXPECT_EQ(d.led, "on") << d.text;
    }

    write_bytes(board_out.fd, "xh");
    EXPECT_TRUE(wait_for_drawing(
        controller, [](const status_drawing& d) { return d.received == 'h' && d.ticker == 1; }, 10s))
        << controller.out_text;
    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, end_deadline));
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
}

}  // namespace
