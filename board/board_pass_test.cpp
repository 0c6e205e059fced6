// The firmware's pass on the shared board rules, pass by pass as its loop runs it once per tick,
// with what it would send over the serial line collected in order.

#include "board_pass.h"
#include "expected_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using board_test::expected_replies;

namespace {

// What each command makes the board say, as the simulator prints it; every other byte says nothing.
board_message expected_message(unsigned char command)
{
    switch (command) {
    case 'b':
        return board_message::bye;
    case 'e':
        return board_message::stop_e;
    case 'h':
        return board_message::hello;
    case 's':
        return board_message::stop_s;
    default:
        return board_message::none;
    }
}

struct led_event {
    int pass;
    char byte;
};

// The firmware's loop without the hardware. Passes are numbered from 1.
struct firmware_loop {
    board_state state = board_state_initial;
    int elapsed_ms = 0;
    int passes = 0;
    std::string sent;  // replies and events as the serial line would carry them
    std::vector<led_event> events;
    std::vector<board_message> messages;  // every message but none, in order

    board_pass_output pass(std::optional<unsigned char> command = std::nullopt)
    {
        ++passes;
        const board_pass_output out = board_pass(&state, &elapsed_ms, command.has_value(), command.value_or(0));
        if (out.reply != 0) {
            sent += out.reply;
        }
        if (out.message != board_message::none) {
            messages.push_back(out.message);
        }
        if (out.event != 0) {
            sent += out.event;
            events.push_back({passes, out.event});
        }
        return out;
    }

    void run(int count)
    {
        for (int i = 0; i < count; ++i) {
            pass();
        }
    }
};

TEST(FirmwarePass, AnswersEveryByteValueInThePassThatReadsIt)
{
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        firmware_loop loop;
        const board_pass_output out = loop.pass(static_cast<unsigned char>(value));
        EXPECT_EQ(out.reply, expected_replies[static_cast<unsigned char>(value)]);
        EXPECT_EQ(out.message, expected_message(static_cast<unsigned char>(value)));
        // No blink period is as short as one pass, so no command earns an event at once.
        EXPECT_EQ(out.event, 0);
        EXPECT_FALSE(loop.state.quit) << "a board has no process to end";
    }
}

TEST(FirmwarePass, PassWithoutCommandSendsNoReply)
{
    firmware_loop loop;
    loop.pass('3');
    loop.run(100);
    EXPECT_EQ(loop.sent, "aoxoxo");
    EXPECT_EQ(loop.events.front().pass, 20);
    EXPECT_TRUE(loop.messages.empty()) << "neither a blink command nor a pass without one says anything";
}

TEST(FirmwarePass, BStopsBlinkingAndTheBoardServesOn)
{
    firmware_loop loop;
    loop.pass('3');
    loop.run(39);
    ASSERT_EQ(loop.sent, "aox");

    const board_pass_output out = loop.pass('b');
    EXPECT_EQ(out.reply, 'b');
    EXPECT_FALSE(loop.state.quit);
    EXPECT_FALSE(loop.state.blinking);
    loop.run(200);
    EXPECT_EQ(loop.sent, "aoxb") << "no event once stopped";

    EXPECT_EQ(loop.pass('h').reply, 'h');
    EXPECT_EQ(loop.pass('2').reply, 'a');
    loop.run(20);
    EXPECT_EQ(loop.sent, "aoxbhaox") << "blinking again, and the alternation goes on from 'x'";
    EXPECT_EQ(loop.messages, (std::vector{board_message::bye, board_message::hello}));
}

TEST(FirmwarePass, BInThePassWhereTheTimerRunsOutStillSendsThatLastEvent)
{
    firmware_loop loop;
    loop.pass('1');
    loop.run(3);
    const board_pass_output out = loop.pass('b');
    EXPECT_EQ(out.reply, 'b');
    EXPECT_EQ(out.event, 'o');
    EXPECT_EQ(out.message, board_message::bye) << "the message and the last event come in one pass";
    loop.run(100);
    EXPECT_EQ(loop.sent, "abo");
}

class FirmwareStop : public testing::TestWithParam<unsigned char> {};

TEST_P(FirmwareStop, RestartSendsTheOtherEventThanTheLastBeforeTheStop)
{
    firmware_loop loop;
    loop.pass('1');
    loop.run(14);
    ASSERT_EQ(loop.sent, "aoxo");
    EXPECT_EQ(loop.pass(GetParam()).reply, expected_replies[GetParam()]);
    loop.run(30);
    ASSERT_EQ(loop.events.size(), 3u);
    loop.pass('2');
    loop.run(10);
    ASSERT_EQ(loop.events.size(), 4u);
    EXPECT_EQ(loop.events.back().byte, 'x');
}

INSTANTIATE_TEST_SUITE_P(ByStopCommand, FirmwareStop, testing::Values('s', 'e', 'b'),
                         [](const auto& info) { return std::string(1, static_cast<char>(info.param)); });

}  // namespace
