// The waveform's text: a header that viewers accept, and changes whose times never fall.
#include "vcd_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `last` is both read and updated, so a test that passes the same variable again plays a sequence
// of changes, as a caller writing one dump would.
std::string change(long long time_us, long long* last, vcd_signal signal, int value)
{
    char text[vcd_text_size];
    const int length = format_vcd_change(text, sizeof text, time_us, last, signal, value);
    // The length must cover the time line, if there is one, and the value lines together, without
    // the terminator.
    EXPECT_EQ(length, static_cast<int>(std::string(text).size()));
    return text;
}

// The whole header is compared as one text because its order matters: declarations come before
// $enddefinitions, and the start values stand between $dumpvars and $end. The LED and both bytes
// start as x; the presence alone has a known value from the start.
TEST(VcdFormat, HeaderDeclaresTheFourSignalsBytesAsBitsAndTheirStartValues)
{
    char text[vcd_text_size];
    const int length = format_vcd_header(text, sizeof text, "1.0.0", true);
    const std::string expected = "$version 1.0.0 $end\n"
                                 "$timescale 1 us $end\n"
                                 "$scope module kvo_link $end\n"
                                 "$var wire 1 L led $end\n"
                                 "$var wire 1 C7 command [7] $end\n"
                                 "$var wire 1 C6 command [6] $end\n"
                                 "$var wire 1 C5 command [5] $end\n"
                                 "$var wire 1 C4 command [4] $end\n"
                                 "$var wire 1 C3 command [3] $end\n"
                                 "$var wire 1 C2 command [2] $end\n"
                                 "$var wire 1 C1 command [1] $end\n"
                                 "$var wire 1 C0 command [0] $end\n"
                                 "$var wire 1 R7 reply [7] $end\n"
                                 "$var wire 1 R6 reply [6] $end\n"
                                 "$var wire 1 R5 reply [5] $end\n"
                                 "$var wire 1 R4 reply [4] $end\n"
                                 "$var wire 1 R3 reply [3] $end\n"
                                 "$var wire 1 R2 reply [2] $end\n"
                                 "$var wire 1 R1 reply [1] $end\n"
                                 "$var wire 1 R0 reply [0] $end\n"
                                 "$var wire 1 P board_present $end\n"
                                 "$upscope $end\n"
                                 "$enddefinitions $end\n"
                                 "#0\n"
                                 "$dumpvars\n"
                                 "xL\n"
                                 "xC7\nxC6\nxC5\nxC4\nxC3\nxC2\nxC1\nxC0\n"
                                 "xR7\nxR6\nxR5\nxR4\nxR3\nxR2\nxR1\nxR0\n"
                                 "1P\n"
                                 "$end\n";
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    // The same buffer is written again from its beginning, this time with the board absent.
    format_vcd_header(text, sizeof text, "1.0.0", false);
    // The leading newline ties the match to a whole line, and the $end after it shows that this is
    // the start value that closes the $dumpvars block.
    EXPECT_NE(std::string(text).find("\n0P\n$end\n"), std::string::npos) << text;
}

// The bytes are chosen to show the bit order: '3' is 0x33, or 00110011, and is written from bit 7
// down to bit 0, while 0x80 sets the first line and no other. The value -1 must give x on each bit
// and not eight ones, as 0xff does, so the sign is tested before the bits are.
TEST(VcdFormat, ValuesOfEachSignal)
{
    const struct {
        vcd_signal signal;
        int value;
        const char* text;
    } table[] = {
        {vcd_signal::led, 1, "1L\n"},
        {vcd_signal::led, 0, "0L\n"},
        {vcd_signal::led, -1, "xL\n"},
        {vcd_signal::board_present, 0, "0P\n"},
        {vcd_signal::board_present, 1, "1P\n"},
        {vcd_signal::command, '3', "0C7\n0C6\n1C5\n1C4\n0C3\n0C2\n1C1\n1C0\n"},
        {vcd_signal::command, 0, "0C7\n0C6\n0C5\n0C4\n0C3\n0C2\n0C1\n0C0\n"},
        {vcd_signal::command, 0xff, "1C7\n1C6\n1C5\n1C4\n1C3\n1C2\n1C1\n1C0\n"},
        {vcd_signal::reply, 'a', "0R7\n1R6\n1R5\n0R4\n0R3\n0R2\n0R1\n1R0\n"},
        {vcd_signal::reply, 0x80, "1R7\n0R6\n0R5\n0R4\n0R3\n0R2\n0R1\n0R0\n"},
        {vcd_signal::reply, -1, "xR7\nxR6\nxR5\nxR4\nxR3\nxR2\nxR1\nxR0\n"},
    };
    for (const auto& row : table) {
        // The last time equals the time of the change, so no time line is written and each row can
        // list the value lines alone. It is set anew for each row, which keeps the rows
        // independent.
        long long last = 5;
        EXPECT_EQ(change(5, &last, row.signal, row.value), row.text);
        EXPECT_EQ(last, 5);
    }
}

// The calls share `last` and build on each other, so their order matters. It starts at 0 because
// the header has already written #0.
TEST(VcdFormat, ATimeLineOnlyWhenTimeHasMovedOn)
{
    long long last = 0;
    EXPECT_EQ(change(0, &last, vcd_signal::led, 1), "1L\n") << "#0 is in the header";
    EXPECT_EQ(change(1042117, &last, vcd_signal::command, '3'), "#1042117\n0C7\n0C6\n1C5\n1C4\n0C3\n0C2\n1C1\n1C0\n");
    EXPECT_EQ(last, 1042117);
    // A second change at the same microsecond adds its value under the time line already written.
    EXPECT_EQ(change(1042117, &last, vcd_signal::led, 0), "0L\n");
    EXPECT_EQ(change(1042116, &last, vcd_signal::led, 1), "1L\n") << "an earlier time counts as the last";
    // The earlier time 1042116 must not pull the last time back; otherwise the next change could
    // repeat a time that is already in the file.
    EXPECT_EQ(last, 1042117);
    EXPECT_EQ(change(1042118, &last, vcd_signal::board_present, 0), "#1042118\n0P\n");
}

// At the last written time the result is length 0 and an empty string, so the caller can write the
// text without a special case. One microsecond later it is "#41\n", 4 characters, and the last
// time moves on.
TEST(VcdFormat, EndIsATimeLineWhenLater)
{
    char text[vcd_text_size];
    long long last = 40;
    EXPECT_EQ(format_vcd_end(text, sizeof text, 40, &last), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(format_vcd_end(text, sizeof text, 41, &last), 4);
    EXPECT_STREQ(text, "#41\n");
    EXPECT_EQ(last, 41);
}

// The 12 bytes are picked so that the time line fits and the value does not: "#1234567\n" takes 9,
// and the 3 left can't hold "0C7\n" with its terminator. The failure thus comes after the time was
// formatted, yet `last` stays 1, because it is stored once both parts fit. A later call with that
// time would still write its time line.
TEST(VcdFormat, ABufferTooSmallGivesMinusOneAndKeepsTheTime)
{
    char text[12];
    long long last = 1;
    EXPECT_EQ(format_vcd_change(text, sizeof text, 1234567, &last, vcd_signal::command, 'h'), -1);
    EXPECT_EQ(last, 1);
    // The header fails at its first part, and the parts after it are not tried.
    EXPECT_EQ(format_vcd_header(text, sizeof text, "1.0.0", true), -1);
}

}  // namespace
