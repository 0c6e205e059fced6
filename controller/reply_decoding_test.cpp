/*
 * Checks the reply decoder in two ways: a table of named cases with outcomes written by hand, and
 * a sweep of all 256 byte values from several starting states. Each check builds a state, keeps an
 * untouched copy or known values, decodes one byte into it and compares the fields afterwards. The
 * sweep derives its expectation from a second, independent statement of the rules, so table and
 * sweep cross-check the decoder. No lock is taken, because each test works on a local record in a
 * single thread.
 */
#include "reply_decoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The fields a decoded byte may touch; the descriptors, quit and the estimate must never move.
struct decoded {
    bool led_on;
    char received;
    int ticker;
};

// The descriptors and the period get values other than the -1 they have in the initial record, so
// that a decoder resetting them to their defaults would be noticed.
shared_data state(char sent, bool led_on, int ticker = 0)
{
    shared_data data = shared_data_initial;
    data.sent = sent;
    data.led_on = led_on;
    data.ticker = ticker;
    data.fd_in = 7;
    data.fd_out = 8;
    data.period_ms = 208;
    return data;
}

std::string byte_name(int byte)
{
    char text[16];
    // Both formats consume one int, so the same argument serves either. 'a' prints quoted, while a
    // space, a control byte or 0xE1 prints as hex and stays readable in a failure message.
    std::snprintf(text, sizeof text, byte >= 0x21 && byte < 0x7F ? "'%c'" : "0x%02X", byte);
    return text;
}

// Leaves out led_on, received and ticker, which the callers compare themselves because their
// expected values depend on the byte.
void expect_untouched_rest(const shared_data& after, const shared_data& before)
{
    EXPECT_EQ(after.quit, before.quit);
    EXPECT_EQ(after.sent, before.sent);
    EXPECT_EQ(after.fd_in, before.fd_in);
    EXPECT_EQ(after.fd_out, before.fd_out);
    EXPECT_EQ(after.period_ms, before.period_ms);
}

// One reply byte from one starting state, with the outcome written out by hand.
struct reply_case {
    const char* name;
    // Serves twice: as the state to decode into, through a copy, and as the reference for the
    // fields that must stay the same.
    shared_data before;
    unsigned char byte;
    decoded after;
};

// The acknowledgement is read against the command it answers; events and plain replies are not.
const reply_case reply_cases[] = {
    {"a_after_s_turns_on", state('s', false), 'a', {true, 'a', 0}},
    {"a_after_s_stays_on", state('s', true), 'a', {true, 'a', 0}},
    {"a_after_e_turns_off", state('e', true), 'a', {false, 'a', 0}},
    {"a_after_e_stays_off", state('e', false), 'a', {false, 'a', 0}},
    {"a_after_h_keeps_on", state('h', true), 'a', {true, 'a', 0}},
    {"a_after_h_keeps_off", state('h', false), 'a', {false, 'a', 0}},
    {"a_after_1_keeps_on", state('1', true), 'a', {true, 'a', 0}},
    {"a_after_1_keeps_off", state('1', false), 'a', {false, 'a', 0}},
    {"a_after_5_keeps_off", state('5', false), 'a', {false, 'a', 0}},
    {"a_after_b_keeps_off", state('b', false), 'a', {false, 'a', 0}},
    {"a_before_any_command_keeps_on", shared_data_initial, 'a', {true, 'a', 0}},
    {"a_before_any_command_keeps_off", state(' ', false), 'a', {false, 'a', 0}},
    {"a_does_not_count", state('s', false, 4), 'a', {true, 'a', 4}},
    {"x_turns_on_and_counts", state('3', false, 0), 'x', {true, 'x', 1}},
    {"x_counts_when_already_on", state('3', true, 5), 'x', {true, 'x', 6}},
    {"x_after_e_still_on", state('e', false, 2), 'x', {true, 'x', 3}},
    {"o_turns_off_never_counts", state('3', true, 5), 'o', {false, 'o', 5}},
    {"o_when_already_off", state('3', false, 0), 'o', {false, 'o', 0}},
    {"o_after_s_still_off", state('s', true, 1), 'o', {false, 'o', 1}},
    {"b_only_stored", state('b', true, 3), 'b', {true, 'b', 3}},
    {"b_only_stored_off", state('3', false, 3), 'b', {false, 'b', 3}},
    {"f_only_stored", state('s', false, 2), 'f', {false, 'f', 2}},
    {"h_only_stored", state('e', true, 2), 'h', {true, 'h', 2}},
    {"i_only_stored", state('s', false, 9), 'i', {false, 'i', 9}},
};

// GoogleTest finds this by argument-dependent lookup and shows the case name; without it a failure
// would dump the struct's raw bytes.
void PrintTo(const reply_case& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyByte : public testing::TestWithParam<reply_case> {};

TEST_P(ReplyByte, AcceptedAndFolded)
{
    const reply_case& c = GetParam();
    shared_data data = c.before;
    EXPECT_TRUE(decode_reply_byte(&data, c.byte));
    EXPECT_EQ(data.led_on, c.after.led_on);
    EXPECT_EQ(data.received, c.after.received);
    EXPECT_EQ(data.ticker, c.after.ticker);
    expect_untouched_rest(data, c.before);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReplyByte, testing::ValuesIn(reply_cases),
                         [](const testing::TestParamInfo<reply_case>& info) { return std::string(info.param.name); });

// The only bytes the board may send; everything else, whatever its case or top bit, is noise.
constexpr bool in_reply_table(int byte)
{
    // Spelled as literals instead of the protocol constants the decoder switches on, so that a
    // changed constant shows up as a mismatch.
    return byte == 'a' || byte == 'b' || byte == 'f' || byte == 'h' || byte == 'i' || byte == 'o' || byte == 'x';
}

// Starting states that differ in every field a byte could touch, so no change can hide.
const shared_data sweep_states[] = {
    shared_data_initial,
    state('s', false, 0),
    state('e', true, 3),
    state('h', false, 12),
    state('1', true, 1),
};

TEST(ReplyByteSweep, EveryValueFromEveryStartingState)
{
    int accepted = 0;
    for (const shared_data& before : sweep_states) {
        // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop
        // would never end.
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE("byte " + byte_name(byte) + ", sent '" + std::string(1, before.sent) + "', led " +
                         (before.led_on ? "on" : "off"));
            shared_data data = before;
            const bool taken = decode_reply_byte(&data, static_cast<unsigned char>(byte));
            // Fatal on a mismatch, since the branches below choose their expectations by this
            // result.
            ASSERT_EQ(taken, in_reply_table(byte));
            expect_untouched_rest(data, before);
            if (!taken) {
                // Discarded: nothing at all changed, the last byte received included.
                EXPECT_EQ(data.led_on, before.led_on);
                EXPECT_EQ(data.received, before.received);
                EXPECT_EQ(data.ticker, before.ticker);
                continue;
            }
            ++accepted;
            // Plain char may be signed; the cast back makes the comparison with the 0 to 255
            // counter independent of that.
            EXPECT_EQ(static_cast<unsigned char>(data.received), byte);
            EXPECT_EQ(data.ticker, before.ticker + (byte == 'x' ? 1 : 0));
            if (byte == 'x') {
                EXPECT_TRUE(data.led_on);
            } else if (byte == 'o') {
                EXPECT_FALSE(data.led_on);
            } else if (byte == 'a' && (before.sent == 's' || before.sent == 'e')) {
                // Only these two commands give an acknowledgement a meaning for the LED: 's'
                // expects on, 'e' expects off. After any other command 'a' falls to the last
                // branch, where the LED keeps its state.
                EXPECT_EQ(data.led_on, before.sent == 's');
            } else {
                EXPECT_EQ(data.led_on, before.led_on);
            }
        }
    }
    // Seven table bytes in each of five states make 35. The total also proves that the accepting
    // branch really ran.
    EXPECT_EQ(accepted, 7 * static_cast<int>(std::size(sweep_states)));
}

// No folding of case, no look-alikes: the neighbours of the table's bytes are all discarded.
TEST(ReplyByteSweep, LookAlikesDiscarded)
{
    for (const unsigned char byte :
         {'X', 'A', 'B', 'F', 'H', 'I', 'O', '?', 'e', 's', 'q', '3', ' ', '\0', '\r', '\n', '`', 'c', 'g', 'y'}) {
        SCOPED_TRACE(byte_name(byte));
        shared_data data = state('s', false, 2);
        // '?' is one of the bytes tried here and also the initial value of this field, so storing
        // it by mistake would go unseen without a different start value.
        data.received = 'h';
        EXPECT_FALSE(decode_reply_byte(&data, byte));
        EXPECT_FALSE(data.led_on);
        EXPECT_EQ(data.received, 'h');
        EXPECT_EQ(data.ticker, 2);
    }
    // Bytes with the top bit set whose low seven bits are a table byte.
    for (const unsigned char low : {'a', 'b', 'f', 'h', 'i', 'o', 'x'}) {
        // For example 'a' (0x61) becomes 0xE1, which a decoder masking off the top bit would
        // wrongly accept.
        shared_data data = shared_data_initial;
        EXPECT_FALSE(decode_reply_byte(&data, static_cast<unsigned char>(low | 0x80))) << byte_name(low | 0x80);
        EXPECT_EQ(data.received, '?');
        EXPECT_EQ(data.ticker, 0);
    }
}

}  // namespace
