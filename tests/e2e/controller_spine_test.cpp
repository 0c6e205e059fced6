#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kvo_test;

TEST(ControllerSpine, SmokeStartsAndQuits)
{
    temp_dir dir;
    const std::string reply = dir.fifo("reply");
    const std::string command = dir.fifo("command");
    // Play the board: read the command pipe, hold the reply pipe's write end.
    scoped_fd board_in(open_fifo_read(command));
    child_process controller = spawn_on_pty(controller_path(), {reply, command});
    scoped_fd board_out(open_fifo_write(reply, 5s));
    ASSERT_GE(board_out.fd, 0);
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", 5s)) << controller.out_text;
    send_keys(controller, "3q");
    EXPECT_EQ(read_bytes(board_in.fd, 1, 2s), "3");
    ASSERT_TRUE(wait_exit(controller, 10s));
    EXPECT_EQ(exit_code(controller), 0);
    std::printf("OUT:%s\nERR:%s\n", controller.out_text.c_str(), controller.err_text.c_str());
}
