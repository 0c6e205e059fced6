// The programs started with standard input, output or error closed (`controller R C <&- >&-`):
// their pipes must not land on descriptors 0 to 2, where the program's own text would go down a
// pipe among the protocol bytes and the keys would be read from the reply pipe. The far side of
// the pipes sees protocol bytes and nothing else; the controller reads end of input and ends as
// on `q`, the simulator plays the board into nothing.
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <fcntl.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 10s;
constexpr auto end_deadline = 20s;

enum class program { controller, simulator };

struct closed_case {
    const char* name;
    program which;
    const char* closing;  // the shell's redirections before the program starts
    const char* keys;     // for the controller, on its standard input when that is open
    const char* sent;     // what the controller writes into the command pipe: the command keys
};

void PrintTo(const closed_case& c, std::ostream* out)
{
    *out << c.name;
}

// The program started through the shell, which closes the descriptors; the read end comes first
// on both command lines.
child_process start(const closed_case& c, const std::string& read_path, const std::string& write_path)
{
    const std::string& binary = c.which == program::controller ? controller_path() : simulator_path();
    const std::string script = std::string("exec \"$0\" \"$1\" \"$2\" ") + c.closing;
    return spawn_with_pipes("/bin/sh", {"-c", script, binary, read_path, write_path});
}

std::string stray_bytes(const std::string& bytes, const std::string& protocol)
{
    std::string stray;
    for (const char byte : bytes) {
        if (protocol.find(byte) == std::string::npos) {
            stray += byte;
        }
    }
    return stray;
}

struct ClosedStandardDescriptors : testing::TestWithParam<closed_case> {};

void play_board(const closed_case& c)
{
    board_side board;
    board.commands = scoped_fd(open_fifo_read(board.command));
    // A writer on the reply pipe from the start, as a board is, so that keys read from the reply
    // pipe would wait for ever instead of meeting its end at once. Linux opens a FIFO for reading
    // and writing without waiting for a partner.
    board.replies = scoped_fd(open(board.reply.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(board.replies.fd, 0);
    child_process controller = start(c, board.reply, board.command);
    send_keys(controller, c.keys);
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << "the controller did not end\n" << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
    // All there once the controller has ended; the read takes the whole deadline, as end of file
    // may be only a moment without a writer.
    EXPECT_EQ(read_bytes(board.commands.fd, 4096, 1s), c.sent) << "the command pipe carried more than the command keys";
}

void play_controller(const closed_case& c)
{
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const scoped_fd replies(open_fifo_read(reply));
    child_process simulator = start(c, command, reply);
    const scoped_fd commands(open_fifo_write(command, start_deadline));
    ASSERT_GE(commands.fd, 0) << simulator.err_text;
    write_bytes(commands.fd, "h3");
    // The two replies and the first two LED events.
    std::string bytes = read_bytes(replies.fd, 4, 10s);
    EXPECT_EQ(bytes.substr(0, 2), "ha");
    write_bytes(commands.fd, "b");
    ASSERT_TRUE(wait_exit(simulator, end_deadline)) << simulator.err_text;
    EXPECT_EQ(exit_code(simulator), 0) << simulator.err_text;
    bytes += read_bytes(replies.fd, 4096, 1s);
    EXPECT_EQ(stray_bytes(bytes, "abfhiox"), "") << "in the reply pipe: " << bytes;
    EXPECT_NE(bytes.find_first_of("ox"), std::string::npos) << "no LED event: " << bytes;
    EXPECT_EQ(bytes.back(), 'b') << bytes;
}

TEST_P(ClosedStandardDescriptors, OnlyProtocolBytesReachThePipes)
{
    const closed_case& c = GetParam();
    if (c.which == program::controller) {
        play_board(c);
    } else {
        play_controller(c);
    }
}

const closed_case closed_cases[] = {
    {"ControllerWithoutInputAndOutput", program::controller, "<&- >&-", "", ""},
    {"ControllerWithoutInput", program::controller, "<&-", "", ""},
    {"ControllerWithoutOutputAndErrors", program::controller, ">&- 2>&-", "3q", "3"},
    {"SimulatorWithoutInputAndOutput", program::simulator, "<&- >&-", "", ""},
    {"SimulatorWithoutOutputAndErrors", program::simulator, ">&- 2>&-", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStandardDescriptors, testing::ValuesIn(closed_cases),
                         [](const testing::TestParamInfo<closed_case>& info) { return info.param.name; });

}  // namespace
