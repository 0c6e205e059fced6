// The emulated board on another machine, as ser2net offers a lab's board: QEMU's pseudo-terminal
// behind qemu-board's link, ser2net on 127.0.0.1 in front of the link, and kvo-link on ser2net's
// telnet (rfc2217://) or raw (tcp://) accepter. Every byte value answered as the simulator answers
// it, the period kept within 1 %, and QEMU ended and started again ridden through; and kvo-check,
// quick and full, on either accepter, with no kvo-link.

#include "expected_replies.h"
#include "qemu_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace qemu_test;
using board_test::expected_replies;

namespace {

// What these tests need and the machine lacks: QEMU or the image, then ser2net; "" for nothing.
std::string missing_for_ser2net()
{
    const std::string missing = missing_part();
    if (missing.empty() && ser2net_program().empty()) {
        return "ser2net is not installed (scripts/install-deps firmware)";
    }
    return missing;
}

const std::string link_program = KVO_LINK_PATH;

// qemu-board --pty with its link at `link`: a restarted board is found again under the same name.
child_process boot_behind(const std::string& link)
{
    child_process qemu = spawn_with_pipes(qemu_board_tool, {"--image", qemu_image, "--pty-link", link});
    EXPECT_TRUE(wait_for_text(qemu, stream::out, "\n", 10s)) << qemu.err_text;
    return qemu;
}

class FirmwareSer2net : public testing::TestWithParam<bool> {
protected:
    temp_dir dir;
    std::string board_link = dir.file("board.pty");
    child_process qemu;
    ser2net_server server;
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
    scoped_fd replies;
    scoped_fd commands;
    child_process link;

    void SetUp() override
    {
        const std::string missing = missing_for_ser2net();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        signal(SIGPIPE, SIG_IGN);
        qemu = boot_behind(board_link);
        ASSERT_FALSE(HasFailure());
        server = start_ser2net(dir, board_link);
        replies = scoped_fd(open_fifo_read(reply));
        link = spawn_with_pipes(link_program, {address(), command, reply});
        commands = scoped_fd(open_fifo_write(command, 10s));
        ASSERT_GE(commands.fd, 0) << link.err_text;
        ASSERT_TRUE(wait_for_text(link, stream::err, "kvo-link: board on " + address(), 10s)) << link.err_text;
        ASSERT_TRUE(board_answers(commands.fd, replies.fd, 200ms)) << "no answer to 'h': " << link.err_text;
    }

    std::string address() const { return GetParam() ? server.rfc2217_address() : server.raw_address(); }

    void TearDown() override
    {
        if (link.pid > 0 && !link.reaped) {
            kill(link.pid, SIGTERM);
            EXPECT_TRUE(wait_exit(link, 10s) && exit_code(link) == 0) << link.err_text;
        }
        stop_ser2net(server);
    }
};

TEST_P(FirmwareSer2net, EveryByteValueIsAnsweredAsTheSimulatorAnswersItAndThePeriodKept)
{
    const std::string all = every_byte_value();
    write_bytes(commands.fd, all);
    std::vector<timed_byte> events;
    for (int value = 0; value < 256; ++value) {
        const char answer = next_reply(replies.fd, events);
        ASSERT_NE(answer, 0) << "no reply to byte " << value << ": " << link.err_text;
        EXPECT_EQ(answer, expected_replies[static_cast<unsigned char>(value)]) << "byte " << value;
    }
    expect_alternating(bytes_of(events), 'o');

    // The 200 ms period over three seconds, measured where the controller reads it.
    write_bytes(commands.fd, "3");
    events.clear();
    ASSERT_EQ(next_reply(replies.fd, events), 'a');
    constexpr std::size_t intervals = 15;
    const auto end = clock_type::now() + 15s;
    while (events.size() < intervals + 1 && clock_type::now() < end) {
        const std::string byte = read_bytes(replies.fd, 1, 1s);
        if (!byte.empty()) {
            ASSERT_TRUE(is_event(byte[0])) << "unexpected '" << byte << "'";
            events.push_back({clock_type::now(), byte[0]});
        }
    }
    ASSERT_EQ(events.size(), intervals + 1) << "LED events in time";
    const double mean_ms =
        std::chrono::duration<double, std::milli>(events.back().at - events.front().at).count() / intervals;
    EXPECT_NEAR(mean_ms, 200.0, 2.0) << "over " << intervals << " periods";
    std::printf("period 200 ms through ser2net: mean %.3f ms over %zu periods\n", mean_ms, intervals);
}

TEST_P(FirmwareSer2net, QemuEndedAndStartedAgainIsRiddenThrough)
{
    // qemu-board ends QEMU and removes its link: the device is gone at the server's end.
    kill(qemu.pid, SIGTERM);
    ASSERT_TRUE(wait_exit(qemu, 10s));
    ASSERT_TRUE(wait_for_text(link, stream::err, "kvo-link: board gone from " + address(), 10s)) << link.err_text;
    ASSERT_TRUE(wait_for_text(link, stream::err, "says \"Device open failure", 10s)) << link.err_text;
    qemu = boot_behind(board_link);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(wait_for_text(link, stream::err, "kvo-link: board back on " + address(), 10s)) << link.err_text;
    EXPECT_TRUE(board_answers(commands.fd, replies.fd, 200ms)) << "the new board does not answer: " << link.err_text;
}

// kvo-check on the address itself, with no kvo-link: the quick rules pass through either accepter
// (through telnet the bytes rule sends 0xFF, which must go doubled, and ser2net's modem and line
// states must be taken out of what the rules read).
class FirmwareCheckSer2net : public testing::TestWithParam<bool> {
protected:
    temp_dir dir;
    std::string board_link = dir.file("board.pty");
    child_process qemu;
    ser2net_server server;

    void SetUp() override
    {
        const std::string missing = missing_for_ser2net();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        qemu = boot_behind(board_link);
        ASSERT_FALSE(HasFailure());
        server = start_ser2net(dir, board_link);
    }

    std::string address() const { return GetParam() ? server.rfc2217_address() : server.raw_address(); }

    void TearDown() override { stop_ser2net(server); }
};

TEST_P(FirmwareCheckSer2net, QuickCheckPasses)
{
    child_process check = spawn_with_pipes(check_program, {"--quick", "--device", address()});
    ASSERT_TRUE(wait_exit(check, 60s)) << check.out_text << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_NE(check.out_text.find(quick_check_passed), std::string::npos) << check.out_text;
    EXPECT_EQ(check.err_text, "kvo-check: board on " + address() + (GetParam() ? ", 115200 8N1\n" : "\n"));
    // The port is free again: a client after the check is given it.
    child_process again = spawn_with_pipes(check_program, {"--quick", "--device", address()});
    ASSERT_TRUE(wait_exit(again, 60s)) << again.out_text << again.err_text;
    EXPECT_EQ(exit_code(again), 0) << again.out_text << again.err_text;
}

// The whole check through either accepter: the latency above the road's share, which ser2net and
// the pseudo-terminal behind it add to every answer.
TEST_P(FirmwareCheckSer2net, FullCheckPasses)
{
    child_process check = spawn_with_pipes(check_program, {"--device", address()});
    ASSERT_TRUE(wait_exit(check, 170s)) << check.out_text << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    EXPECT_NE(check.out_text.find(full_check_passed), std::string::npos) << check.out_text;
    std::printf("%s", check.out_text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Accepter, FirmwareCheckSer2net, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "rfc2217" : "raw"); });

INSTANTIATE_TEST_SUITE_P(Accepter, FirmwareSer2net, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "rfc2217" : "raw"); });

}  // namespace
