// Trace lines, written out in full: the columns are what a reader (and a `grep`) relies on.
#include "trace_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Formats into a full-size buffer and returns the text, after checking that the reported length is
// that of the string actually written. A result of -1 fails that check too, so the tables below
// need to compare text only.
std::string byte_line(long long time_us, trace_event event, unsigned char byte)
{
    char line[trace_line_size];
    const int length = format_trace_byte(line, sizeof line, time_us, event, byte);
    EXPECT_EQ(length, static_cast<int>(std::string(line).size()));
    return line;
}

// The same check for presence lines. It matters more here, since the text may be escaped or cut
// and the returned length has to follow what was printed, not what was passed in.
std::string note_line(long long time_us, trace_event event, const char* text)
{
    char line[trace_line_size];
    const int length = format_trace_note(line, sizeof line, time_us, event, text);
    EXPECT_EQ(length, static_cast<int>(std::string(line).size()));
    return line;
}

// The rows sit on both sides of each limit of the printable range: 0x1f and 0x20, 0x7e and 0x7f,
// then 0xff. The quote character is printed as it is, giving three quotes in a row. The time
// 99999999999 fills the 11 columns exactly, and the next row is one digit wider.
TEST(TraceFormat, ByteLines)
{
    const struct {
        long long time_us;
        trace_event event;
        unsigned char byte;
        const char* line;
    } table[] = {
        {1042117, trace_event::to_board, '3', "    1042117 us  to board    '3' 0x33\n"},
        {1042310, trace_event::from_board, 'a', "    1042310 us  from board  'a' 0x61\n"},
        {0, trace_event::to_board, 'h', "          0 us  to board    'h' 0x68\n"},
        {7, trace_event::from_board, 0x0a, "          7 us  from board  '.' 0x0a\n"},
        {7, trace_event::from_board, 0x00, "          7 us  from board  '.' 0x00\n"},
        {7, trace_event::from_board, 0x1f, "          7 us  from board  '.' 0x1f\n"},
        {7, trace_event::from_board, ' ', "          7 us  from board  ' ' 0x20\n"},
        {7, trace_event::from_board, '~', "          7 us  from board  '~' 0x7e\n"},
        {7, trace_event::from_board, 0x7f, "          7 us  from board  '.' 0x7f\n"},
        {7, trace_event::from_board, 0xff, "          7 us  from board  '.' 0xff\n"},
        {7, trace_event::from_board, '\'', "          7 us  from board  ''' 0x27\n"},
        {2210011, trace_event::dropped_away, 'h', "    2210011 us  dropped     'h' 0x68  board away\n"},
        {1500004, trace_event::dropped_unread, 'o', "    1500004 us  dropped     'o' 0x6f  no controller\n"},
        {2500310, trace_event::dropped_board_stalled, '3', "    2500310 us  dropped     '3' 0x33  board stalled\n"},
        {2700002, trace_event::dropped_controller_stalled, 'x',
         "    2700002 us  dropped     'x' 0x78  controller stalled\n"},
        {99999999999, trace_event::to_board, '1', "99999999999 us  to board    '1' 0x31\n"},
        // Past 27 hours the time widens the line rather than lose digits.
        {123456789012, trace_event::to_board, '1', "123456789012 us  to board    '1' 0x31\n"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows
    // every row that differs.
    for (const auto& row : table) {
        EXPECT_EQ(byte_line(row.time_us, row.event, row.byte), row.line);
    }
}

// The width of 37 is 11 for the time, 5 for " us  ", 10 for the label, 2 spaces, 3 for the quoted
// character, 5 for the space and hex, and 1 for the newline. It holds for events without a reason
// suffix and times of at most 11 digits.
TEST(TraceFormat, EveryByteLineHasTheSameWidth)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string to = byte_line(1, trace_event::to_board, static_cast<unsigned char>(byte));
        const std::string from = byte_line(1, trace_event::from_board, static_cast<unsigned char>(byte));
        EXPECT_EQ(to.size(), 37u) << byte;
        EXPECT_EQ(from.size(), 37u) << byte;
        // The first newline must be the last character, at index 36. Byte 0x0a is the case that
        // matters: printed raw, it would put a newline inside the quotes.
        EXPECT_EQ(to.find('\n'), 36u) << "one line for byte " << byte;
    }
}

// Parentheses are expected around the text of board_gone and no_board only. Short labels are
// padded to the same column: "no board" has 8 characters, so 2 of padding and 2 of separator come
// before the text. In the last rows a control byte becomes four visible characters, written here
// with a doubled backslash.
TEST(TraceFormat, PresenceLines)
{
    const struct {
        long long time_us;
        trace_event event;
        const char* text;
        const char* line;
    } table[] = {
        {312, trace_event::board_on, "/dev/ttyACM0", "        312 us  board on    /dev/ttyACM0\n"},
        {2000301, trace_event::board_gone, "EIO", "    2000301 us  board gone  (EIO)\n"},
        {2000301, trace_event::board_gone, "hang-up", "    2000301 us  board gone  (hang-up)\n"},
        {3250112, trace_event::board_back, "/dev/ttyACM0", "    3250112 us  board back  /dev/ttyACM0\n"},
        {95, trace_event::no_board, "ENOENT", "         95 us  no board    (ENOENT)\n"},
        {2500000, trace_event::refused, "/dev/pts/7 is a terminal of another user (uid 65534), not a board",
         "    2500000 us  refused     /dev/pts/7 is a terminal of another user (uid 65534), not a board\n"},
        {3250113, trace_event::dropped_connecting, "4464 bytes while connecting",
         "    3250113 us  dropped     4464 bytes while connecting\n"},
        // Text from outside, shown as everywhere: a holder's chosen name, a device name with a newline.
        {2600000, trace_event::refused, "cannot use /dev/ttyACM0: held by \x1b[2J\x1b[8m (pid 7)",
         "    2600000 us  refused     cannot use /dev/ttyACM0: held by \\x1b[2J\\x1b[8m (pid 7)\n"},
        {2700000, trace_event::board_back, "/dev/tty\nACM0", "    2700000 us  board back  /dev/tty\\x0aACM0\n"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(note_line(row.time_us, row.event, row.text), row.line);
    }
}

// With the text cut at 400 bytes the line comes to 28 + 400 + 1 = 429 characters, well inside the
// buffer. The newline is added after the cut, which is why it survives.
TEST(TraceFormat, ALongTextIsCutAndTheLineStillEnds)
{
    const std::string path(2000, 'p');
    const std::string line = note_line(1, trace_event::board_back, path.c_str());
    EXPECT_LT(line.size(), trace_line_size);
    EXPECT_EQ(line.back(), '\n');
    // The first newline is also the last character, so there is exactly one.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// 20 bytes hold neither line: the byte line needs 37 characters and the note 34, each plus a
// terminator. Both must report -1 instead of the length of a cut line.
TEST(TraceFormat, ABufferTooSmallGivesMinusOne)
{
    char line[20];
    EXPECT_EQ(format_trace_byte(line, sizeof line, 1, trace_event::to_board, 'h'), -1);
    EXPECT_EQ(format_trace_note(line, sizeof line, 1, trace_event::board_gone, "EIO"), -1);
}

}  // namespace
