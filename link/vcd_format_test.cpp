// The waveform's text: a header that viewers accept, and changes whose times never fall.
#include "vcd_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string change(long long time_us, long long* last, vcd_signal signal, int value)
{
    char text[vcd_text_size];
    const int length = format_vcd_change(text, sizeof text, time_us, last, signal, value);
    EXPECT_EQ(length, static_cast<int>(std::string(text).size()));
    return text;
}

TEST(VcdFormat, HeaderDeclaresTheFourSignalsAndTheirStartValues)
{
    char text[vcd_text_size];
    const int length = format_vcd_header(text, sizeof text, "1.0.0", true);
    const std::string expected = "$version 1.0.0 $end\n"
                                 "$timescale 1 us $end\n"
                                 "$scope module kvo_link $end\n"
                                 "$var wire 1 L led $end\n"
                                 "$var wire 8 C command $end\n"
                                 "$var wire 8 R reply $end\n"
                                 "$var wire 1 P board_present $end\n"
                                 "$upscope $end\n"
                                 "$enddefinitions $end\n"
                                 "#0\n"
                                 "$dumpvars\n"
                                 "xL\n"
                                 "bxxxxxxxx C\n"
                                 "bxxxxxxxx R\n"
                                 "1P\n"
                                 "$end\n";
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    format_vcd_header(text, sizeof text, "1.0.0", false);
    EXPECT_NE(std::string(text).find("\n0P\n$end\n"), std::string::npos) << text;
}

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
        {vcd_signal::command, '3', "b00110011 C\n"},
        {vcd_signal::command, 0, "b00000000 C\n"},
        {vcd_signal::command, 0xff, "b11111111 C\n"},
        {vcd_signal::reply, 'a', "b01100001 R\n"},
        {vcd_signal::reply, 0x80, "b10000000 R\n"},
        {vcd_signal::reply, -1, "bxxxxxxxx R\n"},
    };
    for (const auto& row : table) {
        long long last = 5;
        EXPECT_EQ(change(5, &last, row.signal, row.value), row.text);
        EXPECT_EQ(last, 5);
    }
}

TEST(VcdFormat, ATimeLineOnlyWhenTimeHasMovedOn)
{
    long long last = 0;
    EXPECT_EQ(change(0, &last, vcd_signal::led, 1), "1L\n") << "#0 is in the header";
    EXPECT_EQ(change(1042117, &last, vcd_signal::command, '3'), "#1042117\nb00110011 C\n");
    EXPECT_EQ(last, 1042117);
    EXPECT_EQ(change(1042117, &last, vcd_signal::led, 0), "0L\n");
    EXPECT_EQ(change(1042116, &last, vcd_signal::led, 1), "1L\n") << "an earlier time counts as the last";
    EXPECT_EQ(last, 1042117);
    EXPECT_EQ(change(1042118, &last, vcd_signal::board_present, 0), "#1042118\n0P\n");
}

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

TEST(VcdFormat, ABufferTooSmallGivesMinusOneAndKeepsTheTime)
{
    char text[12];
    long long last = 1;
    EXPECT_EQ(format_vcd_change(text, sizeof text, 1234567, &last, vcd_signal::command, 'h'), -1);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(format_vcd_header(text, sizeof text, "1.0.0", true), -1);
}

}  // namespace
