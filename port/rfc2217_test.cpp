// The telnet side of RFC 2217 on tables: what the server's bytes give (data, answers, events),
// byte for byte as ser2net sends them, and the settings as they go on the wire.
#include "rfc2217.h"

#include "port_test_bytes.h"
#include "ser2net_telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using port_test::bytes;
using port_test::hex;

// Everything a run of bytes gives: the data, the answers in order, and the events other than data.
struct taken {
    // Payload bytes in order of arrival, with the telnet framing removed and each doubled 0xFF
    // already reduced to one.
    bytes data;
    bytes answers;
    // Negotiations and subnegotiations, in the order they were completed. The tests index into
    // this, so its size is asserted first.
    std::vector<telnet_event> events;
};

// Feeds `in` one byte at a time. The state belongs to the caller, so a second call on it goes on
// from what the first agreed or refused, which the tests for repeated openings rely on.
taken take_all(telnet_state* state, const bytes& in)
{
    taken out;
    for (const unsigned char byte : in) {
        telnet_answer answer;
        const telnet_event event = telnet_take(state, byte, &answer);
        // This runs after every byte, so the length has to be 0 wherever a byte calls for no
        // answer. Only the first `length` bytes of the answer's buffer count.
        out.answers.insert(out.answers.end(), answer.bytes.begin(), answer.bytes.begin() + answer.length);
        if (event.kind == telnet_event_kind::data) {
            out.data.push_back(event.byte);
        } else if (event.kind != telnet_event_kind::none) {
            out.events.push_back(event);
        }
    }
    return out;
}

using kvo_test::ser2net_opening;

TEST(Rfc2217, TheOfferAndSer2netsOpeningAgreeWithoutAnsweringAgain)
{
    telnet_state state;
    unsigned char offer[32];
    // The offer is five commands of three bytes, 15 in all: WILL and DO for binary (00), WILL and
    // DO for SGA (03), and WILL for COM-PORT (2c). `hex` puts a space after each byte, the last
    // one included.
    const std::size_t length = telnet_offer(&state, offer, sizeof offer);
    EXPECT_EQ(hex(bytes(offer, offer + length)), "ff fb 00 ff fd 00 ff fb 03 ff fd 03 ff fb 2c ");
    const taken got = take_all(&state, ser2net_opening);
    // Only WILL ECHO draws an answer: the link wants no echo. Every other option is as offered.
    EXPECT_EQ(hex(got.answers), "ff fe 01 ");
    EXPECT_TRUE(got.data.empty());
    // A negotiation is reported as an event even when it draws no answer: seven events come here,
    // but only one answer. The assertion also keeps back() from being called on an empty vector.
    ASSERT_EQ(got.events.size(), 7u);
    EXPECT_EQ(got.events.back().verb, telnet::do_);
    EXPECT_EQ(got.events.back().option, telnet::com_port);
    // ser2net's DO SGA after the offer, and the same opening again: nothing more to say.
    EXPECT_EQ(hex(take_all(&state, {0xff, 0xfd, 0x03}).answers), "");
    // The refusal of ECHO is remembered as well as the agreements, so a repeated WILL ECHO is not
    // refused a second time.
    EXPECT_EQ(hex(take_all(&state, ser2net_opening).answers), "");
    // The buffer holds 32 bytes, but the size passed is 14, one short of the 15 the offer needs.
    // The offer is written whole or not at all.
    EXPECT_EQ(telnet_offer(&state, offer, 14), 0u) << "no room: nothing written";
}

// DO is answered by WILL (fb) or WONT (fc), and WILL by DO (fd) or DONT (fe). An answer goes out
// only when it says something new, which keeps two ends from answering each other forever. A DONT
// for an option that is already off is met with silence and is no lasting refusal: in the last row
// the DO after it is still accepted.
TEST(Rfc2217, OptionsWithoutAnOfferAreAnsweredOnceEach)
{
    const struct {
        const char* name;
        bytes in;
        const char* answers;
    } table[] = {
        {"do_binary", {0xff, 0xfd, 0x00}, "ff fb 00 "},
        {"do_com_port", {0xff, 0xfd, 0x2c}, "ff fb 2c "},
        {"do_echo_refused", {0xff, 0xfd, 0x01}, "ff fc 01 "},
        {"do_unknown_refused_once", {0xff, 0xfd, 0x18, 0xff, 0xfd, 0x18}, "ff fc 18 "},
        {"will_sga", {0xff, 0xfb, 0x03}, "ff fd 03 "},
        {"will_echo_refused", {0xff, 0xfb, 0x01}, "ff fe 01 "},
        {"will_twice", {0xff, 0xfb, 0x00, 0xff, 0xfb, 0x00}, "ff fd 00 "},
        {"dont_never_said", {0xff, 0xfe, 0x00}, ""},
        {"wont_never_said", {0xff, 0xfc, 0x03}, ""},
        {"do_then_dont", {0xff, 0xfd, 0x00, 0xff, 0xfe, 0x00}, "ff fb 00 ff fc 00 "},
        {"will_then_wont", {0xff, 0xfb, 0x03, 0xff, 0xfc, 0x03}, "ff fd 03 ff fe 03 "},
        {"do_after_dont_again", {0xff, 0xfe, 0x2c, 0xff, 0xfd, 0x2c}, "ff fb 2c "},
    };
    for (const auto& row : table) {
        // Each row needs a fresh state. With a shared one, binary would still be on from the first
        // row, and the DONT of "dont_never_said" would draw ff fc 00.
        telnet_state state;
        EXPECT_EQ(hex(take_all(&state, row.in).answers), row.answers) << row.name;
    }
}

// Each row with a subnegotiation has a plain byte after it, which shows that the parser has come
// back to data. Only the data is compared here, not the answers or events.
TEST(Rfc2217, DataComesOutWithoutTelnetAndWithOneFfForTwo)
{
    const struct {
        const char* name;
        bytes in;
        const char* data;
    } table[] = {
        {"plain", {'a', 'h', 'o', 'x'}, "61 68 6f 78 "},
        {"doubled_ff", {'a', 0xff, 0xff, 'b'}, "61 ff 62 "},
        {"two_ff", {0xff, 0xff, 0xff, 0xff}, "ff ff "},
        {"nul_and_cr", {0x00, 0x0d, 0x0a}, "00 0d 0a "},
        {"nop_and_ga", {'a', 0xff, 0xf1, 'b', 0xff, 0xf9, 'c'}, "61 62 63 "},
        {"option_in_data", {'a', 0xff, 0xfb, 0x03, 'b'}, "61 62 "},
        // NOTIFY-MODEMSTATE, unasked, between two bytes of the board's.
        {"modem_state", {'x', 0xff, 0xfa, 0x2c, 0x6b, 0x00, 0xff, 0xf0, 'o'}, "78 6f "},
        // NOTIFY-LINESTATE, and a subnegotiation of another option: dropped alike.
        {"line_state", {0xff, 0xfa, 0x2c, 0x6a, 0x60, 0xff, 0xf0, 'a'}, "61 "},
        {"other_option", {0xff, 0xfa, 0x18, 0x00, 'x', 't', 0xff, 0xf0, 'b'}, "62 "},
        // 0xFF and SE inside a subnegotiation belong to it: a value 0xFF is doubled there too.
        {"ff_in_sub", {0xff, 0xfa, 0x2c, 0x65, 0x00, 0x00, 0xff, 0xff, 0xf0, 0xff, 0xf0, 'a'}, "61 "},
        {"long_sub",
         {0xff, 0xfa, 0x2c, 0x64, 'l', 'o', 'n', 'g', ' ', 's', 'i', 'g', 'n', 'a', 't',  'u',  'r', 'e',
          ' ',  'o',  'f',  ' ',  't', 'h', 'e', ' ', 's', 'e', 'r', 'v', 'e', 'r', 0xff, 0xf0, 'a'},
         "61 "},
        // IAC and a command inside one: the subnegotiation is cut off, the command taken.
        {"cut_sub", {0xff, 0xfa, 0x2c, 0x6b, 0xff, 0xfb, 0x03, 'a'}, "61 "},
    };
    for (const auto& row : table) {
        telnet_state state;
        // The offer is made for its effect on the state alone. Its bytes go to a temporary array,
        // which lives until the call has returned.
        telnet_offer(&state, std::array<unsigned char, 32>{}.data(), 32);
        EXPECT_EQ(hex(take_all(&state, row.in).data), row.data) << row.name;
    }
}

TEST(Rfc2217, EveryByteValueCrossesDoubledAndComesBackAlone)
{
    telnet_state state;
    bytes wire;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int value = 0; value < 256; ++value) {
        std::array<unsigned char, 2> escaped{};
        const std::size_t length = telnet_escape(static_cast<unsigned char>(value), &escaped);
        EXPECT_EQ(length, value == 0xff ? 2u : 1u);
        wire.insert(wire.end(), escaped.begin(), escaped.begin() + length);
    }
    // The wire holds 257 bytes, 255 single ones and the pair for 0xFF. That pair comes last, so
    // its data byte must come out on the second 0xFF, without waiting for another byte.
    const taken got = take_all(&state, wire);
    ASSERT_EQ(got.data.size(), 256u);
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(got.data[value], value);
    }
    EXPECT_TRUE(got.events.empty());
}

TEST(Rfc2217, TheServersAnswersComeOutAsEvents)
{
    telnet_state state;
    // The server answers with the request's command plus 100: 0x65 for the baud rate (1), 0x66 for
    // the data size (2). The first value, 00 01 c2 00, is 65536 + 194 * 256 = 115200.
    const taken got =
        take_all(&state, {0xff, 0xfa, 0x2c, 0x65, 0x00, 0x01, 0xc2, 0x00, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x66,
                          0x08, 0xff, 0xf0, 0xff, 0xfa, 0x2c, 0x65, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xf0});
    ASSERT_EQ(got.events.size(), 3u);
    const std::array<line_request, 4> requests = line_requests(115200);
    unsigned value = 0;
    EXPECT_TRUE(answers_request(got.events[0], requests[0]));
    EXPECT_FALSE(answers_request(got.events[0], requests[1]));
    ASSERT_TRUE(answer_value(got.events[0], requests[0], &value));
    EXPECT_EQ(value, 115200u);
    EXPECT_TRUE(answers_request(got.events[1], requests[1]));
    ASSERT_TRUE(answer_value(got.events[1], requests[1], &value));
    EXPECT_EQ(value, 8u);
    // The length has to fit the command: a baud rate takes four bytes, and this event carries the
    // data size's one.
    EXPECT_FALSE(answer_value(got.events[1], requests[0], &value)) << "one byte is no baud rate";
    // The call succeeds although 255 is not the 115200 asked for: it gives the value the server
    // reports and leaves the comparison to the caller.
    ASSERT_TRUE(answer_value(got.events[2], requests[0], &value));
    EXPECT_EQ(value, 0xffu) << "a doubled 0xFF in a value";
    // The NOTIFY that ser2net sends unasked answers no setting.
    const taken notify = take_all(&state, {0xff, 0xfa, 0x2c, 0x6b, 0x00, 0xff, 0xf0});
    ASSERT_EQ(notify.events.size(), 1u);
    // 0x6b is 107, which less 100 gives 7, while the four requests use commands 1 to 4.
    for (const line_request& request : requests) {
        EXPECT_FALSE(answers_request(notify.events[0], request));
    }
}

TEST(Rfc2217, TheLineSettingsOnTheWire)
{
    // The order of the array is part of what is checked: baud rate, data size, parity, stop size.
    // The test of the server's answers relies on it when it indexes requests 0 and 1.
    const std::array<line_request, 4> requests = line_requests(115200);
    const char* const wire[] = {
        "ff fa 2c 01 00 01 c2 00 ff f0 ",
        "ff fa 2c 02 08 ff f0 ",
        "ff fa 2c 03 01 ff f0 ",
        "ff fa 2c 04 01 ff f0 ",
    };
    const char* const names[] = {"SET-BAUDRATE 115200", "SET-DATASIZE 8", "SET-PARITY none", "SET-STOPSIZE 1"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        unsigned char out[16];
        const std::size_t length = encode_line_request(requests[i], out, sizeof out);
        EXPECT_EQ(hex(bytes(out, out + length)), wire[i]);
        char value[16];
        // Asserted, not just expected, because the next line reads `value` as a string.
        ASSERT_GT(format_line_value(value, sizeof value, requests[i].command, requests[i].value), 0);
        EXPECT_EQ(std::string(com_port_command_name(requests[i].command)) + " " + value, names[i]);
    }
    // A baud rate with 0xFF in it: the byte is doubled inside the subnegotiation.
    unsigned char out[16];
    // 0x0001ff00 is 130816, sent high byte first as 00 01 ff 00. Doubling the ff makes the message
    // 11 bytes, where 115200 takes 10.
    const std::size_t length = encode_line_request({com_port_command::baud_rate, 0x0001ff00}, out, sizeof out);
    EXPECT_EQ(hex(bytes(out, out + length)), "ff fa 2c 01 00 01 ff ff 00 ff f0 ");
    // Nine is one byte short of the ten that this request needs.
    EXPECT_EQ(encode_line_request(requests[0], out, 9), 0u) << "no room: nothing written";
}

// What begins a connection on a port given as raw bytes: a telnet server's opening, told from a
// board's bytes, which on this protocol are letters, and decided only once enough has come.
TEST(Rfc2217, ATelnetServersOpeningIsToldFromTheBoardsBytes)
{
    // A yes takes three bytes: 0xFF, a verb or SB, and one more. A no can come sooner, as 0xFF and
    // 'h' show, and a first byte other than 0xFF settles it whatever follows.
    const struct {
        const char* name;
        bytes first;
        telnet_start start;
    } table[] = {
        {"ser2net", ser2net_opening, telnet_start::telnet},
        {"will_sga", {0xff, 0xfb, 0x03}, telnet_start::telnet},
        {"do_com_port", {0xff, 0xfd, 0x2c}, telnet_start::telnet},
        {"sb", {0xff, 0xfa, 0x2c, 0x6b}, telnet_start::telnet},
        {"dont", {0xff, 0xfe, 0x01}, telnet_start::telnet},
        {"nothing", {}, telnet_start::undecided},
        {"iac_alone", {0xff}, telnet_start::undecided},
        {"iac_and_a_verb", {0xff, 0xfb}, telnet_start::undecided},
        {"board_letters", {'o', 0xff, 0xfb, 0x03}, telnet_start::not_telnet},
        {"doubled_ff", {0xff, 0xff, 0x6f}, telnet_start::not_telnet},
        {"iac_se", {0xff, 0xf0, 0x00}, telnet_start::not_telnet},
        {"iac_then_a_letter", {0xff, 'h'}, telnet_start::not_telnet},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The row "nothing" passes size 0, so the size has to be looked at before the pointer is
        // read.
        EXPECT_EQ(telnet_start_of(row.first.data(), row.first.size()), row.start) << hex(row.first);
    }
}

TEST(Rfc2217, ValuesAsAPersonReadsThem)
{
    // A parity without a name, such as 9, is shown as its number. Stop size 3 is a code and not a
    // count, hence "1.5".
    const struct {
        com_port_command command;
        unsigned value;
        const char* text;
    } table[] = {
        {com_port_command::baud_rate, 9600, "9600"}, {com_port_command::data_size, 7, "7"},
        {com_port_command::parity, 1, "none"},       {com_port_command::parity, 2, "odd"},
        {com_port_command::parity, 3, "even"},       {com_port_command::parity, 4, "mark"},
        {com_port_command::parity, 5, "space"},      {com_port_command::parity, 9, "9"},
        {com_port_command::stop_size, 1, "1"},       {com_port_command::stop_size, 2, "2"},
        {com_port_command::stop_size, 3, "1.5"},
    };
    for (const auto& row : table) {
        char text[16];
        EXPECT_GT(format_line_value(text, sizeof text, row.command, row.value), 0);
        EXPECT_STREQ(text, row.text);
    }
    char tiny[3];
    // "none" needs five bytes with its terminator and only three are there. Lack of room gives -1
    // here, where the functions that write wire bytes return 0.
    EXPECT_EQ(format_line_value(tiny, sizeof tiny, com_port_command::parity, 1), -1);
}

}  // namespace
