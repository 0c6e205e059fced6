// kvo-link passes bytes unchanged: the test plays the board on a pseudo-terminal (behind a
// symbolic link, as /dev/serial/by-id is) and the controller on real FIFOs.
#include "link_test_board.h"

#include <gtest/gtest.h>

using namespace kvo_link_test;

namespace {

// Each direction is checked alone first, so a failure there names the way at fault before the two
// are mixed.
TEST(LinkBytes, AllByteValuesPassBothWaysInOrder)
{
    link_run run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    const std::string all = every_byte_value();
    EXPECT_EQ(run.to_board(all), all);
    EXPECT_EQ(run.from_board(all), all);
    // Both ways at once, and again: nothing is held back between directions.
    write_bytes(run.command_out.fd, all);
    // Both writes come before either read, so bytes are pending from both sides at the same time.
    write_bytes(run.board.master.fd, all);
    EXPECT_EQ(read_exactly(run.board.master.fd, all.size()), all);
    EXPECT_EQ(read_exactly(run.reply_in.fd, all.size()), all);
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}

TEST(LinkBytes, ControlBytesPassUnchangedOnACookedTerminalWhoseSettingsComeBackAtTheEnd)
{
    link_run run;
    run.board = plug_pty_board();
    point_link(run.device, run.board.slave_path);
    // Terminal settings belong to the terminal, not to a descriptor, so this descriptor also shows
    // what the link changes through its own. They must be read before the link starts, as the last
    // check compares against them.
    const termios before = terminal_settings(run.board.slave.fd);
    ASSERT_NE(before.c_lflag & ECHO, 0u) << "the test needs a cooked, echoing terminal to start from";
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    ASSERT_NE(before.c_iflag & ICRNL, 0u);
    ASSERT_NE(before.c_oflag & ONLCR, 0u);
    ASSERT_NO_FATAL_FAILURE(run.start({}, false));

    // Newline, return, interrupt, XON, XOFF, delete, 0xFF, end of file, suspend, literal next, NUL.
    const std::string control("\x0a\x0d\x03\x11\x13\x7f\xff\x04\x1a\x16\x00", 11);
    EXPECT_EQ(run.to_board(control), control) << "mapped, dropped or added on the way to the board";
    // On a cooked line ICRNL would turn 0x0d into 0x0a here, ISIG would swallow 0x03, and IXON
    // would swallow 0x11 and 0x13.
    EXPECT_EQ(run.from_board(control), control) << "mapped or dropped on the way from the board";
    EXPECT_EQ(read_bytes(run.board.master.fd, 1, 200ms), "") << "echoed back to the board";
    EXPECT_EQ(run.link.err_text.find("gone"), std::string::npos) << run.link.err_text;

    // Read while the link still runs, because stopping it brings the old settings back.
    const termios line = terminal_settings(run.board.slave.fd);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    // CSIZE covers several bits, so the masked value is compared whole: eight data bits, with
    // parity, a second stop bit and hardware flow control all off.
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);

    ASSERT_TRUE(run.stop()) << run.link.err_text;
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
}

TEST(LinkBytes, TheLineRunsAtTheSpeedAsked)
{
    // The first row gives no option and so checks the default; the others cover the long and short
    // spellings, with the value separate or attached.
    const struct {
        std::vector<std::string> options;
        speed_t speed;
        const char* said;
    } table[] = {{{}, B115200, ", 115200 baud\n"},
                 {{"--baud", "9600"}, B9600, ", 9600 baud\n"},
                 {{"--baud=921600"}, B921600, ", 921600 baud\n"},
                 {{"-b", "9600"}, B9600, ", 9600 baud\n"},
                 {{"-b921600"}, B921600, ", 921600 baud\n"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.said);
        link_run run;
        ASSERT_NO_FATAL_FAILURE(run.start(row.options));
        const termios line = terminal_settings(run.board.slave.fd);
        EXPECT_EQ(cfgetispeed(&line), row.speed);
        EXPECT_EQ(cfgetospeed(&line), row.speed);
        // The leading comma and space keep 9600 from matching the tail of a longer number such as
        // 19600.
        EXPECT_TRUE(wait_for_text(run.link, stream::err, row.said, 5s)) << run.link.err_text;
        EXPECT_TRUE(run.stop());
    }
}

}  // namespace
