/*
 * Checks the status line's exact text, its constant width and its behaviour when cut. Tables
 * compare whole lines byte for byte, while loops over boundary values check the width and capacity
 * constants that callers size their buffers and drawings by. The cutting tests first format a line
 * into a full-size buffer and then shorten it in place, which is the order the two functions are
 * meant to be used in. Lengths include the leading carriage return, hence the recurring "1 +"
 * beside the column width.
 */
#include "status_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// Only the fields that appear in the line are parameters; the rest keep their initial values.
shared_data state(bool led_on, char sent, char received, int period_ms, int ticker)
{
    shared_data data = shared_data_initial;
    data.led_on = led_on;
    data.sent = sent;
    data.received = received;
    data.period_ms = period_ms;
    data.ticker = ticker;
    return data;
}

// Since snprintf reports the untruncated length, a difference from strlen means that the buffer
// was too small. The check is non-fatal, so the caller still gets the text to compare.
std::string format(const shared_data& data)
{
    char line[status_line_capacity];
    const int length = format_status_line(line, sizeof line, data);
    EXPECT_EQ(length, static_cast<int>(std::strlen(line))) << "line cut short: " << line;
    return line;
}

struct line_case {
    const char* name;
    shared_data data;
    const char* line;
};

// The rows cover both LED words, with "on" padded to three columns, the border between period 0
// and a negative one, and numbers wider than four columns, which widen the line and are not cut.
const line_case line_cases[] = {
    {"initial", shared_data_initial, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    0"},
    {"off", state(false, '3', 'o', 208, 7), "\rLED off send: '3' received: 'o', T =  208 ms, ticker =    7"},
    {"period_zero_is_a_number", state(true, '1', 'x', 0, 2600),
     "\rLED  on send: '1' received: 'x', T =    0 ms, ticker = 2600"},
    {"period_minus_two_unknown", state(true, 's', 'a', -2, 0),
     "\rLED  on send: 's' received: 'a', T =  ??? ms, ticker =    0"},
    {"period_int_min_unknown", state(false, 'e', 'a', INT_MIN, 3),
     "\rLED off send: 'e' received: 'a', T =  ??? ms, ticker =    3"},
    {"period_one", state(true, '5', 'x', 1, 1), "\rLED  on send: '5' received: 'x', T =    1 ms, ticker =    1"},
    {"four_digits_fit", state(true, '4', 'x', 2500, 9999),
     "\rLED  on send: '4' received: 'x', T = 2500 ms, ticker = 9999"},
    {"wide_ticker_printed_whole", state(true, '1', 'x', 0, 10000),
     "\rLED  on send: '1' received: 'x', T =    0 ms, ticker = 10000"},
    {"wide_period_printed_whole", state(false, 'h', 'h', 12345, 0),
     "\rLED off send: 'h' received: 'h', T = 12345 ms, ticker =    0"},
    {"negative_ticker_printed_whole", state(true, 'b', 'b', -1, -12345),
     "\rLED  on send: 'b' received: 'b', T =  ??? ms, ticker = -12345"},
    {"widest", state(false, 'b', 'i', INT_MAX, INT_MIN),
     "\rLED off send: 'b' received: 'i', T = 2147483647 ms, ticker = -2147483648"},
};

// Gives failures the case name instead of a byte dump of the struct.
void PrintTo(const line_case& c, std::ostream* os)
{
    *os << c.name;
}

class StatusLine : public testing::TestWithParam<line_case> {};

TEST_P(StatusLine, Text)
{
    EXPECT_EQ(format(GetParam().data), GetParam().line);
}

// Test names are built from the case names, so a new row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StatusLine, testing::ValuesIn(line_cases),
                         [](const testing::TestParamInfo<line_case>& info) { return std::string(info.param.name); });

// While T and the count fit in four columns every drawing has the same width, so each one covers
// the one before it exactly; both forms, both LED words.
TEST(StatusLineWidth, SameWidthWhileValuesFit)
{
    for (const bool led_on : {true, false}) {
        for (const int period : {INT_MIN, -1000, -1, 0, 1, 9, 10, 99, 100, 999, 1000, 2500, 9999}) {
            for (const int ticker : {-999, -1, 0, 1, 9, 10, 99, 100, 999, 1000, 9999}) {
                const std::string line = format(state(led_on, 'h', 'x', period, ticker));
                ASSERT_EQ(line.size(), 1u + status_line_width) << line.substr(1);
                ASSERT_EQ(line[0], '\r');
                // The search starts at index 1 to skip the expected carriage return; a second one,
                // or a newline, would move the cursor in the middle of a drawing.
                ASSERT_EQ(line.find_first_of("\r\n", 1), std::string::npos) << line.substr(1);
            }
        }
    }
}

// The buffer the output thread draws the status line from must hold the longest line there can be.
TEST(StatusLineWidth, CapacityHoldsWidestLine)
{
    for (const int period : {INT_MAX, INT_MIN, -1}) {
        for (const int ticker : {INT_MIN, INT_MAX}) {
            char line[status_line_capacity];
            // The longest case has a 10-character period and an 11-character ticker, 6 and 7 more
            // than their usual four columns: 59 + 13 + 1 for the carriage return gives 73.
            const int length = format_status_line(line, sizeof line, state(false, 'b', 'i', period, ticker));
            ASSERT_GT(length, 0);
            // Strictly less, because the terminating NUL needs a byte as well.
            EXPECT_LT(static_cast<std::size_t>(length), status_line_capacity) << line;
            EXPECT_EQ(std::strlen(line), static_cast<std::size_t>(length));
        }
    }
}

// A smaller buffer gets a terminated prefix, and the result still tells the whole length.
TEST(StatusLineWidth, SmallBufferTruncatesAndTerminates)
{
    char line[11];
    // The filler makes a missing terminator visible: of the 11 bytes, ten hold text, the carriage
    // return included, and the last must be the NUL.
    std::memset(line, 'Z', sizeof line);
    const int length = format_status_line(line, sizeof line, shared_data_initial);
    EXPECT_EQ(length, 1 + status_line_width);
    EXPECT_STREQ(line, "\rLED  on s");
}

// The line cut to the terminal's width: never wider than the terminal, and whole (today's bytes)
// from the line's own width up and when no width is known.
struct fit_case {
    const char* name;
    int columns;
    const char* line;
};

// Each row cuts the line for the initial state, which is exactly 59 columns wide: at 59 it stays
// whole, at 58 it loses the final "0".
const fit_case fit_cases[] = {
    {"unknown_width_whole", 0, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    0"},
    {"negative_width_whole", -1, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    0"},
    {"wide_terminal_whole", 80, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    0"},
    {"exact_width_whole", status_line_width, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    0"},
    {"one_column_less", status_line_width - 1, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    "},
    {"forty_columns", 40, "\rLED  on send: ' ' received: '?', T =  ??"},
    {"one_column", 1, "\rL"},
};

void PrintTo(const fit_case& c, std::ostream* os)
{
    *os << c.name;
}

class StatusLineFit : public testing::TestWithParam<fit_case> {};

TEST_P(StatusLineFit, CutToColumns)
{
    // Formatted afresh for each case, as the cut overwrites a character in the buffer.
    char line[status_line_capacity];
    format_status_line(line, sizeof line, shared_data_initial);
    const int length = fit_status_line(line, GetParam().columns);
    EXPECT_STREQ(line, GetParam().line);
    // The result counts the carriage return, so the one-column case returns 2.
    EXPECT_EQ(length, static_cast<int>(std::strlen(line)));
}

INSTANTIATE_TEST_SUITE_P(Table, StatusLineFit, testing::ValuesIn(fit_cases),
                         [](const testing::TestParamInfo<fit_case>& info) { return std::string(info.param.name); });

// A line wider than its usual width (T past four digits) is cut at the terminal's edge too.
TEST(StatusLineFit, WideLineCutAtTheEdge)
{
    char line[status_line_capacity];
    format_status_line(line, sizeof line, state(false, 'h', 'h', 12345, 0));
    EXPECT_EQ(fit_status_line(line, status_line_width), 1 + status_line_width);
    EXPECT_STREQ(line, "\rLED off send: 'h' received: 'h', T = 12345 ms, ticker =    ");
}

}  // namespace
