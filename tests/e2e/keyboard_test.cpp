// The keyboard thread, run for real: keys typed on the controller's pseudo-terminal, the command
// pipe read by the test in the board's place.
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 15s;
constexpr auto end_deadline = 20s;
constexpr auto byte_deadline = 5s;

std::string printable(const std::string& key)
{
    std::string shown;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte < 0x7F) {
            shown += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

struct Keyboard : ::testing::Test {
    board_side board;
    child_process controller;
    termios before{};

    void SetUp() override
    {
        controller = spawn_on_pty(controller_path(), {board.reply, board.command});
        before = terminal_settings(controller.terminal_slave.fd);
        ASSERT_TRUE(board.connect(start_deadline));
        ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline))
            << controller.out_text;
    }

    // Ends the run with `q`; returns what reached the command pipe and was not read yet.
    std::string quit(int keyboard_exit_value = 0)
    {
        send_keys(controller, "q");
        EXPECT_TRUE(wait_exit(controller, end_deadline)) << controller.err_text;
        EXPECT_EQ(exit_code(controller), 0);
        EXPECT_NE(controller.out_text.find("Joining the thread Keyboard has been OK - exit value " +
                                           std::to_string(keyboard_exit_value)),
                  std::string::npos)
            << controller.out_text;
        return board.unread_commands();
    }
};

TEST_F(Keyboard, EachCommandKeyWritesExactlyItsByte)
{
    for (const char key : std::string("12345behs")) {
        SCOPED_TRACE(std::string("key ") + key);
        const std::size_t mark = controller.out_text.size();
        send_keys(controller, std::string(1, key));
        EXPECT_EQ(read_bytes(board.commands.fd, 1, byte_deadline), std::string(1, key));
        // The send shows as sent, with the answer still open; the board's answer then replaces the '?'.
        const std::string sent = std::string("send: '") + key + "' received: ";
        EXPECT_TRUE(wait_for_text(controller, stream::out, sent + "'?'", byte_deadline, mark)) << controller.out_text;
        write_bytes(board.replies.fd, "h");
        EXPECT_TRUE(wait_for_text(controller, stream::out, sent + "'h'", byte_deadline, mark)) << controller.out_text;
    }
    EXPECT_EQ(quit(), "") << "more than the command bytes were written";
}

TEST_F(Keyboard, OtherKeysWriteNothingAndDoNotEndTheProgram)
{
    std::vector<std::string> keys{"0",    "6",    "7",    "8",    "9",    "\r",   "\n",
                                  "\x03", "\x1a", "\x1c", "\x04", "\x7f", "\x1b", std::string(1, '\0'),
                                  "\xff", " ",    "?"};
    for (char c = 'a'; c <= 'z'; ++c) {
        if (std::string("behsq").find(c) == std::string::npos) {
            keys.emplace_back(1, c);
        }
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        keys.emplace_back(1, c);
    }
    for (const std::string& key : keys) {
        SCOPED_TRACE("key " + printable(key));
        // Keys are handled in order: once the '1' after the key has come, the key has been handled.
        send_keys(controller, key + "1");
        EXPECT_EQ(read_bytes(board.commands.fd, 1, byte_deadline), "1");
        ASSERT_TRUE(child_running(controller)) << controller.err_text;
    }
    EXPECT_EQ(controller.err_text.find("set quit"), std::string::npos) << controller.err_text;
    EXPECT_EQ(quit(), "");
}

TEST_F(Keyboard, EscapeSequenceWritesTheCommandByteItHolds)
{
    send_keys(controller, "\x1b[3~");
    EXPECT_EQ(read_bytes(board.commands.fd, 1, byte_deadline), "3");
    EXPECT_EQ(quit(), "");
}

TEST_F(Keyboard, KeysTypedAheadAreHandledInOrderAndThoseAfterQuitStayUnread)
{
    send_keys(controller, "5b1q3e");
    ASSERT_TRUE(wait_exit(controller, end_deadline));
    EXPECT_EQ(exit_code(controller), 0);
    EXPECT_EQ(board.unread_commands(), "5b1");
    // The keys after the quit key are still in the terminal's input queue, for whoever reads next.
    const int slave = controller.terminal_slave.fd;
    fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
    EXPECT_EQ(read_bytes(slave, 2, byte_deadline), "3e");
    char more = 0;
    EXPECT_EQ(read(slave, &more, 1), -1) << "more was left in the terminal";
}

TEST_F(Keyboard, FailedSendReportsAndEndsAtTheNextKeyWithExitValueOne)
{
    // The board goes away: the next command meets a pipe without a reader.
    board.commands.close();
    send_keys(controller, "4");
    ASSERT_TRUE(
        wait_for_text(controller, stream::err, "ERROR: Cannot send command to Nucleo, exit program\n", byte_deadline))
        << controller.err_text;
    EXPECT_TRUE(child_running(controller)) << "the broken pipe ended the process";
    pump_for(controller, 500ms);
    EXPECT_EQ(controller.err_text.find("set quit"), std::string::npos) << "ended before the next key";

    // A reader again: the next key, a command key, must end the thread without being sent.
    scoped_fd again(open_fifo_read(board.command));
    send_keys(controller, "5");
    ASSERT_TRUE(wait_for_text(controller, stream::err, "set quit\n", byte_deadline)) << controller.err_text;
    ASSERT_TRUE(wait_exit(controller, end_deadline));
    EXPECT_EQ(exit_code(controller), 1) << "a failed send ended as a success";
    EXPECT_EQ(count_of(controller.err_text, "ERROR: Cannot send command to Nucleo"), 1u);
    EXPECT_NE(controller.out_text.find("Joining the thread Keyboard has been OK - exit value 1"), std::string::npos)
        << controller.out_text;
    for (const char* name : {"Output", "Input", "Alarm"}) {
        EXPECT_NE(controller.out_text.find(std::string("Joining the thread ") + name + " has been OK - exit value 0"),
                  std::string::npos)
            << name;
    }
    char byte = 0;
    EXPECT_EQ(read(again.fd, &byte, 1), 0) << "the key after the failed send was sent";
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(controller.terminal_slave.fd)), "");
}

}  // namespace
