// The pass on the shared board rules, pass by pass as the firmware's loop runs it once per tick and
// as the simulator's loop runs it in its two parts, with what each would send collected in order.

#include "board_loop.h"
#include "board_pass.h"
#include "expected_replies.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using board_test::board_loop;
using board_test::expected_replies;
using board_test::firmware_loop;
using board_test::simulator_loop;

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

TEST(BoardPass, AnswersEveryByteValueInThePassThatReadsIt)
{
    for (const board_loop& fresh : {firmware_loop(), simulator_loop()}) {
        const bool simulator = fresh.bye == board_bye::end;
        for (int value = 0; value < 256; ++value) {
            SCOPED_TRACE((simulator ? "simulator, byte " : "firmware, byte ") + std::to_string(value));
            board_loop loop = fresh;
            const board_pass_output out = loop.pass(static_cast<unsigned char>(value));
            EXPECT_EQ(out.reply, expected_replies[static_cast<unsigned char>(value)]);
            EXPECT_EQ(out.message, expected_message(static_cast<unsigned char>(value)));
            // No blink period is as short as one pass, so no command earns an event at once.
            EXPECT_EQ(out.event, 0);
            // A board has no process to end; the simulator ends after the pass of a 'b' alone.
            EXPECT_EQ(loop.state.quit, simulator && value == 'b');
        }
    }
}

// Commands keyed by the pass that reads each, run on both programs' passes.
struct pass_case {
    const char* name;
    std::map<int, unsigned char> commands;
    int last;                    // how many passes the firmware runs
    std::string firmware_sent;   // replies and events, in order
    std::string simulator_sent;  // likewise, up to its end
    int simulator_ends;          // the pass after which the simulator's loop ends; 0: it runs them all
};

const pass_case pass_cases[] = {
    {"NoBye", {{1, '2'}, {25, 'e'}, {40, '1'}}, 60, "aoxaaoxoxo", "aoxaaoxoxo", 0},
    {"ByeWhileIdle", {{1, 'b'}, {2, 'h'}}, 30, "bh", "b", 1},
    {"ByeWhileBlinking", {{1, '1'}, {8, 'b'}}, 40, "aob", "aob", 8},
    // One last LED event follows the 'b', in the same pass.
    {"ByeInThePassWhereTheTimerRunsOut", {{1, '1'}, {5, 'b'}}, 40, "abo", "abo", 5},
    {"CommandsAfterBye", {{1, '1'}, {8, 'b'}, {9, 'h'}, {12, '2'}}, 32, "aobhaxo", "aob", 8},
};

// A failure names the case, not its bytes.
void PrintTo(const pass_case& c, std::ostream* out)
{
    *out << c.name;
}

class BoardPassRun : public testing::TestWithParam<pass_case> {};

TEST_P(BoardPassRun, FirmwareServesOnAfterByeAndTheSimulatorEnds)
{
    const pass_case& c = GetParam();
    board_loop firmware = firmware_loop();
    firmware.run(c.commands, c.last);
    EXPECT_EQ(firmware.sent, c.firmware_sent);
    EXPECT_EQ(firmware.passes, c.last);
    EXPECT_FALSE(firmware.state.quit);

    board_loop simulator = simulator_loop();
    simulator.run(c.commands, c.last);
    EXPECT_EQ(simulator.sent, c.simulator_sent);
    EXPECT_EQ(simulator.passes, c.simulator_ends == 0 ? c.last : c.simulator_ends);
    EXPECT_EQ(simulator.state.quit, c.simulator_ends != 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, BoardPassRun, testing::ValuesIn(pass_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwarePass, PassWithoutCommandSendsNoReply)
{
    board_loop loop = firmware_loop();
    loop.pass('3');
    loop.idle(100);
    EXPECT_EQ(loop.sent, "aoxoxo");
    EXPECT_EQ(loop.events.front().pass, 20);
    EXPECT_TRUE(loop.messages.empty()) << "neither a blink command nor a pass without one says anything";
}

TEST(FirmwarePass, BStopsBlinkingAndTheBoardServesOn)
{
    board_loop loop = firmware_loop();
    loop.pass('3');
    loop.idle(39);
    ASSERT_EQ(loop.sent, "aox");

    const board_pass_output out = loop.pass('b');
    EXPECT_EQ(out.reply, 'b');
    EXPECT_FALSE(loop.state.quit);
    EXPECT_FALSE(loop.state.blinking);
    loop.idle(200);
    EXPECT_EQ(loop.sent, "aoxb") << "no event once stopped";

    EXPECT_EQ(loop.pass('h').reply, 'h');
    EXPECT_EQ(loop.pass('2').reply, 'a');
    loop.idle(20);
    EXPECT_EQ(loop.sent, "aoxbhaox") << "blinking again, and the alternation goes on from 'x'";
    EXPECT_EQ(loop.messages, (std::vector{board_message::bye, board_message::hello}));
}

TEST(FirmwarePass, BInThePassWhereTheTimerRunsOutStillSendsThatLastEvent)
{
    board_loop loop = firmware_loop();
    loop.pass('1');
    loop.idle(3);
    const board_pass_output out = loop.pass('b');
    EXPECT_EQ(out.reply, 'b');
    EXPECT_EQ(out.event, 'o');
    EXPECT_EQ(out.message, board_message::bye) << "the message and the last event come in one pass";
    loop.idle(100);
    EXPECT_EQ(loop.sent, "abo");
}

class FirmwareStop : public testing::TestWithParam<unsigned char> {};

TEST_P(FirmwareStop, RestartSendsTheOtherEventThanTheLastBeforeTheStop)
{
    board_loop loop = firmware_loop();
    loop.pass('1');
    loop.idle(14);
    ASSERT_EQ(loop.sent, "aoxo");
    EXPECT_EQ(loop.pass(GetParam()).reply, expected_replies[GetParam()]);
    loop.idle(30);
    ASSERT_EQ(loop.events.size(), 3u);
    loop.pass('2');
    loop.idle(10);
    ASSERT_EQ(loop.events.size(), 4u);
    EXPECT_EQ(loop.events.back().byte, 'x');
}

INSTANTIATE_TEST_SUITE_P(ByStopCommand, FirmwareStop, testing::Values('s', 'e', 'b'),
                         [](const auto& info) { return std::string(1, static_cast<char>(info.param)); });

}  // namespace
