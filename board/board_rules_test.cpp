// The board's rules, driven pass by pass on the simulator's pass (the command of a pass first,
// then the timer step), without sleeping.

#include "board_loop.h"
#include "board_rules.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using board_test::board_loop;
using board_test::led_event;

namespace {

std::string describe(const board_state& s)
{
    std::ostringstream out;
    out << "quit=" << s.quit << " fd_in=" << s.fd_in << " fd_out=" << s.fd_out << " period_ms=" << s.period_ms
        << " blinking=" << s.blinking << " reply=" << static_cast<int>(s.reply) << " led=" << s.led;
    return out.str();
}

// What each command does; every byte not listed is answered 'f' and changes nothing.
struct command_case {
    unsigned char byte;
    char reply;
    board_message message;
    void (*change)(board_state&);
};

void set_period(board_state& s, int ms)
{
    s.period_ms = ms;
    s.blinking = true;
}

const command_case command_table[] = {
    {'1', 'a', board_message::none, [](board_state& s) { set_period(s, 50); }},
    {'2', 'a', board_message::none, [](board_state& s) { set_period(s, 100); }},
    {'3', 'a', board_message::none, [](board_state& s) { set_period(s, 200); }},
    {'4', 'a', board_message::none, [](board_state& s) { set_period(s, 500); }},
    {'5', 'a', board_message::none, [](board_state& s) { set_period(s, 1000); }},
    {'b', 'b', board_message::bye, [](board_state& s) { s.quit = true; }},
    {'e', 'a', board_message::stop_e, [](board_state& s) { s.blinking = false; }},
    {'h', 'h', board_message::hello, [](board_state&) {}},
    {'s', 'a', board_message::stop_s, [](board_state& s) { s.blinking = false; }},
};

// Every byte value, from `base`: reply, message and the whole state afterwards.
void check_all_bytes(board_state base)
{
    // A reply left over from the command before must never leak into the next one.
    base.reply = '?';
    int commands_seen = 0;
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        SCOPED_TRACE("byte " + std::to_string(value));
        board_state expected = base;
        char reply = 'f';
        board_message message = board_message::none;
        for (const auto& c : command_table) {
            if (c.byte == byte) {
                c.change(expected);
                reply = c.reply;
                message = c.message;
                ++commands_seen;
            }
        }
        expected.reply = reply;
        board_state actual = base;
        EXPECT_EQ(board_handle_command(&actual, byte), message);
        EXPECT_EQ(actual.reply, reply);
        EXPECT_EQ(describe(actual), describe(expected));
    }
    EXPECT_EQ(commands_seen, 9);
}

}  // namespace

TEST(BoardRules, InitialState)
{
    EXPECT_EQ(describe(board_state_initial), describe(board_state{false, -1, -1, 10, false, 0, false}));
    const int periods[] = {50, 100, 200, 500, 1000};
    ASSERT_EQ(std::size(blink_periods_ms), std::size(periods));
    for (std::size_t i = 0; i < std::size(periods); ++i) {
        EXPECT_EQ(blink_periods_ms[i], periods[i]) << "command " << static_cast<char>('1' + i);
    }
}

TEST(BoardRules, EveryByteFromFreshState)
{
    check_all_bytes(board_state_initial);
}

TEST(BoardRules, EveryByteWhileBlinking)
{
    board_loop loop;
    loop.state.fd_in = 7;
    loop.state.fd_out = 8;
    loop.pass('3');
    loop.idle(24);  // one event 'o' on pass 20, so the next event would be 'x'
    ASSERT_EQ(loop.events, (std::vector<led_event>{{20, 'o'}}));
    ASSERT_TRUE(loop.state.blinking);
    ASSERT_TRUE(loop.state.led);
    check_all_bytes(loop.state);
}

TEST(BoardRules, FirstEventPassForEachPeriod)
{
    const struct {
        unsigned char command;
        int passes_per_event;
    } table[] = {{'1', 5}, {'2', 10}, {'3', 20}, {'4', 50}, {'5', 100}};
    // Idle passes before the command must not matter: the initial 10 ms timer runs out in each.
    for (const int idle_before : {0, 7}) {
        for (const auto& row : table) {
            SCOPED_TRACE(std::string("command ") + static_cast<char>(row.command) + " after " +
                         std::to_string(idle_before) + " idle passes");
            board_loop loop;
            loop.idle(idle_before);
            EXPECT_TRUE(loop.events.empty());
            const int start = loop.passes + 1;  // the pass that reads the command counts as the first
            EXPECT_EQ(loop.pass(row.command).reply, 'a');
            loop.run({}, start - 1 + 4 * row.passes_per_event);
            const int n = row.passes_per_event;
            const std::vector<led_event> expected{{start - 1 + n, 'o'},
                                                  {start - 1 + 2 * n, 'x'},
                                                  {start - 1 + 3 * n, 'o'},
                                                  {start - 1 + 4 * n, 'x'}};
            EXPECT_EQ(loop.events, expected);
        }
    }
}

TEST(BoardRules, NewPeriodReachedAlreadyTogglesInThatPass)
{
    board_loop loop;
    loop.pass('5');
    loop.idle(49);
    ASSERT_EQ(loop.elapsed_ms, 500);
    ASSERT_TRUE(loop.events.empty());
    const board_pass_output r = loop.pass('1');  // pass 51
    EXPECT_EQ(r.reply, 'a');
    EXPECT_EQ(r.event, 'o');
    loop.run({}, 66);
    EXPECT_EQ(loop.events, (std::vector<led_event>{{51, 'o'}, {56, 'x'}, {61, 'o'}, {66, 'x'}}));
}

TEST(BoardRules, StopAfterOddEventsThenRestartContinuesWithX)
{
    board_loop loop;
    // '1' on pass 1: events on 5, 10, 15 ('o', 'x', 'o'); 's' on pass 17; '2' on pass 60.
    EXPECT_EQ(loop.run({{1, '1'}}, 16), "a");
    ASSERT_EQ(loop.events.size(), 3u);
    ASSERT_EQ(loop.events.back().byte, 'o');
    const board_pass_output stop = loop.pass('s');
    EXPECT_EQ(stop.reply, 'a');
    EXPECT_EQ(stop.message, board_message::stop_s);
    loop.run({}, 59);
    EXPECT_EQ(loop.events.size(), 3u) << "no events while stopped";
    EXPECT_EQ(loop.pass('2').reply, 'a');
    loop.run({}, 200);
    const auto after = loop.events_after(60);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().byte, 'x');
    EXPECT_EQ(after.at(1).byte, 'o');
}

TEST(BoardRules, StopWhileIdleIsAnsweredAndChangesNothingElse)
{
    for (const unsigned char command : {'e', 's'}) {
        SCOPED_TRACE(std::string("command ") + static_cast<char>(command));
        board_loop loop;
        loop.idle(3);
        const board_state before = loop.state;
        const board_pass_output r = loop.pass(command);
        EXPECT_EQ(r.reply, 'a');
        EXPECT_EQ(r.message, command == 'e' ? board_message::stop_e : board_message::stop_s);
        board_state expected = before;
        expected.reply = 'a';
        EXPECT_EQ(describe(loop.state), describe(expected));
        loop.idle(50);
        EXPECT_TRUE(loop.events.empty());
        // The LED flag was left alone: the first blink still starts with 'o'.
        loop.run({{loop.passes + 1, '1'}}, loop.passes + 5);
        EXPECT_EQ(loop.events, (std::vector<led_event>{{loop.passes, 'o'}}));
    }
}

TEST(BoardRules, HelloWhileBlinkingLeavesTheTimerAlone)
{
    board_loop plain;
    plain.run({{1, '3'}}, 120);
    board_loop greeted;
    // 'h' in the middle of a period, on a pass with an event, and on the pass just before one.
    EXPECT_EQ(greeted.run({{1, '3'}, {13, 'h'}, {40, 'h'}, {59, 'h'}}, 120), "ahhh");
    EXPECT_EQ(greeted.events, plain.events);
    EXPECT_EQ(greeted.elapsed_ms, plain.elapsed_ms);
    board_state expected = plain.state;
    expected.reply = 'h';
    EXPECT_EQ(describe(greeted.state), describe(expected));
}

TEST(BoardRules, TimerKeepsRunningWhileIdle)
{
    board_loop loop;
    // '4' on pass 1: events on 50 and 100. 'e' on pass 120 leaves the 500 ms count running, so
    // after '4' again on pass 170 the next event comes on pass 200, not 50 passes after 170.
    EXPECT_EQ(loop.run({{1, '4'}, {120, 'e'}, {170, '4'}}, 260), "aaa");
    EXPECT_EQ(loop.events, (std::vector<led_event>{{50, 'o'}, {100, 'x'}, {200, 'o'}, {250, 'x'}}));
}

TEST(BoardRules, RepeatedBlinkCommandKeepsPeriodAndAlternation)
{
    board_loop loop;
    EXPECT_EQ(loop.run({{1, '1'}, {3, '1'}, {12, '1'}}, 25), "aaa");
    EXPECT_EQ(loop.state.period_ms, 50);
    EXPECT_EQ(loop.events,
              (std::vector<led_event>{{5, 'o'}, {10, 'x'}, {15, 'o'}, {20, 'x'}, {25, 'o'}}));
}

TEST(BoardRules, ByeStopsTheBoardButNotTheTimer)
{
    board_loop loop;
    loop.run({{1, '1'}}, 9);
    const board_pass_output r = loop.pass('b');  // pass 10 also ends a period
    EXPECT_EQ(r.reply, 'b');
    EXPECT_EQ(r.message, board_message::bye);
    EXPECT_TRUE(loop.state.quit);
    EXPECT_EQ(r.event, 'x') << "the rest of the pass still runs";
}
