// The controller's status line against a board played by the test: every byte on the reply pipe
// is chosen here, so each case knows exactly what the line must show.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <sys/ioctl.h>

using namespace kvo_test;

namespace {

const std::string warning = "Warn: discar some characters\n";

class PlayedBoard : public testing::Test {
protected:
    temp_dir dir;
    std::string reply = dir.fifo("reply");
    std::string command = dir.fifo("command");
    scoped_fd board_in;  // command pipe, the board's read end
    child_process controller;
    scoped_fd board_out;  // reply pipe, the board's write end

    void SetUp() override
    {
        board_in = scoped_fd(open_fifo_read(command));
        controller = spawn_on_pty(controller_path(), {reply, command});
        board_out = scoped_fd(open_fifo_write(reply, 10s));
        ASSERT_GE(board_out.fd, 0) << "controller never opened the reply pipe";
        ASSERT_TRUE(first_drawing()) << controller.out_text << controller.err_text;
    }

    std::optional<status_drawing> first_drawing()
    {
        return wait_for_drawing(controller, [](const status_drawing&) { return true; }, 10s);
    }

    void board_says(const std::string& bytes) { write_bytes(board_out.fd, bytes); }

    // Types a command key and waits until the board has it, so a reply written next answers it.
    void type_command(char key)
    {
        send_keys(controller, std::string(1, key));
        ASSERT_EQ(read_bytes(board_in.fd, 1, 5s), std::string(1, key));
    }

    std::optional<status_drawing> wait_line(const std::string& led, char sent, char received,
                                            std::size_t from = 0)
    {
        return wait_for_drawing(
            controller,
            [&](const status_drawing& d) { return d.led == led && d.sent == sent && d.received == received; },
            10s, from);
    }

    void quit()
    {
        send_keys(controller, "q");
        ASSERT_TRUE(wait_exit(controller, 15s)) << controller.err_text;
        EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
    }
};

TEST_F(PlayedBoard, FirstDrawingShowsInitialState)
{
    const auto drawings = status_drawings(controller.out_text);
    ASSERT_FALSE(drawings.empty());
    EXPECT_EQ("\r" + drawings.front().text, "\rLED  on send: ' ' received: '?', T =  ??? ms, ticker =    0");
    quit();
}

// A count of LED-on events climbs during the first window, becomes the estimate at the window's
// end, and the empty window after it takes the estimate away again.
struct window_case {
    const char* name;
    std::string events;
    int count;
    const char* period;
    const char* led;
};

void PrintTo(const window_case& c, std::ostream* os)
{
    *os << c.name;
}

class LedEventWindow : public PlayedBoard, public testing::WithParamInterface<window_case> {};

TEST_P(LedEventWindow, EstimateThenEmptyWindowUnknown)
{
    const window_case& c = GetParam();
    // The first drawing comes before the alarm thread starts: these all land in its first window.
    board_says(c.events);
    const auto counted = wait_for_drawing(
        controller, [&](const status_drawing& d) { return d.ticker == c.count && d.received == c.events.back(); },
        5s);
    ASSERT_TRUE(counted) << controller.out_text;
    EXPECT_EQ(counted->period, "???");
    EXPECT_EQ(counted->led, c.led);
    const auto estimated = wait_for_drawing(
        controller, [](const status_drawing& d) { return d.period != "???"; }, 12s, counted->end);
    ASSERT_TRUE(estimated) << controller.out_text;
    EXPECT_EQ(estimated->period, c.period);
    EXPECT_EQ(estimated->ticker, 0);
    const auto emptied = wait_for_drawing(
        controller, [](const status_drawing& d) { return d.period == "???"; }, 12s, estimated->end);
    ASSERT_TRUE(emptied) << controller.out_text;
    EXPECT_EQ(emptied->period, "???");
    EXPECT_EQ(emptied->ticker, 0);
    quit();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LedEventWindow,
    testing::Values(window_case{"one_on_event", "x", 1, "2500", "on"},
                    window_case{"one_on_event_then_off", "xo", 1, "2500", "off"},
                    window_case{"three_with_offs_between", "xoxox", 3, "833", "on"},
                    window_case{"thirteen", "xoxoxoxoxoxoxoxoxoxoxoxoxo", 13, "192", "off"},
                    // 'x' counts even when the LED is already on; 'o' never counts.
                    window_case{"repeated_on_and_off", "xxxoooo", 3, "833", "off"}),
    [](const testing::TestParamInfo<window_case>& info) { return std::string(info.param.name); });

// The acknowledgement is read against the command it answers.
struct ack_case {
    const char* name;
    std::string steps;  // "k<key>" types a key, anything else is a byte from the board
    const char* led;
    char sent;
    char received;
};

void PrintTo(const ack_case& c, std::ostream* os)
{
    *os << c.name;
}

class Acknowledgement : public PlayedBoard, public testing::WithParamInterface<ack_case> {};

TEST_P(Acknowledgement, ShownOnLine)
{
    const ack_case& c = GetParam();
    char unseen = 0;  // last board byte not yet shown
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        if (c.steps[i] == 'k') {
            // A reply read after the key would answer the key: let the board's bytes land first.
            if (unseen != 0) {
                ASSERT_TRUE(wait_for_drawing(
                    controller, [&](const status_drawing& d) { return d.received == unseen; }, 10s))
                    << controller.out_text;
                unseen = 0;
            }
            type_command(c.steps[++i]);
        } else if (c.steps[i] != ' ') {
            board_says(std::string(1, c.steps[i]));
            unseen = c.steps[i];
        }
    }
    const auto line = wait_line(c.led, c.sent, c.received);
    ASSERT_TRUE(line) << controller.out_text;
    // Nothing more comes from the board: the next drawing shows the same (T may move with the window).
    const auto later = wait_for_drawing(controller, [](const status_drawing&) { return true; }, 5s, line->end);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->led, c.led);
    EXPECT_EQ(later->sent, c.sent);
    EXPECT_EQ(later->received, c.received);
    quit();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Acknowledgement,
    testing::Values(ack_case{"before_any_command_keeps_on", "a", "on", ' ', 'a'},
                    ack_case{"before_any_command_keeps_off", "o a", "off", ' ', 'a'},
                    ack_case{"s_turns_on", "o ks a", "on", 's', 'a'},
                    ack_case{"e_turns_off", "x ke a", "off", 'e', 'a'},
                    ack_case{"h_keeps_off", "o kh a", "off", 'h', 'a'},
                    ack_case{"h_keeps_on", "x kh a", "on", 'h', 'a'},
                    ack_case{"digit_keeps_off", "o k1 a", "off", '1', 'a'},
                    ack_case{"hello_reply_only_stored", "o ks h", "off", 's', 'h'},
                    ack_case{"failure_reply_only_stored", "x ke f", "on", 'e', 'f'},
                    ack_case{"i_reply_only_stored", "o ks i", "off", 's', 'i'},
                    ack_case{"event_after_stop_acknowledged", "ke a x", "on", 'e', 'x'},
                    ack_case{"send_resets_received", "x kh a k3", "on", '3', '?'}),
    [](const testing::TestParamInfo<ack_case>& info) { return std::string(info.param.name); });

bool in_reply_table(int byte)
{
    return std::string("abfhiox").find(static_cast<char>(byte)) != std::string::npos;
}

// Every byte the board never sends: one warning each, and the line does not move.
TEST_F(PlayedBoard, OutOfTableBytesWarnOnceEachChangeNothing)
{
    board_says("o");
    type_command('h');
    board_says("h");
    const auto baseline = wait_line("off", 'h', 'h');
    ASSERT_TRUE(baseline) << controller.out_text;
    std::string noise;
    for (int byte = 0; byte < 256; ++byte) {
        if (!in_reply_table(byte)) {
            noise += static_cast<char>(byte);
        }
    }
    ASSERT_EQ(noise.size(), 249u);
    board_says(noise);
    const std::string all_warnings = [&] {
        std::string text;
        for (std::size_t i = 0; i < noise.size(); ++i) {
            text += warning;
        }
        return text;
    }();
    ASSERT_TRUE(wait_for_text(controller, stream::err, all_warnings, 10s)) << count_of(controller.err_text, warning);
    // Long enough for the quiet pipe to give a few more drawings; a late extra warning shows too.
    const std::size_t seen = controller.out_text.size();
    ASSERT_TRUE(wait_for_drawing(controller, [](const status_drawing&) { return true; }, 5s, seen));
    pump(controller, 600ms);
    EXPECT_EQ(count_of(controller.err_text, warning), noise.size());
    const auto after = status_drawings(controller.out_text, baseline->end);
    ASSERT_FALSE(after.empty());
    for (const status_drawing& d : after) {
        EXPECT_EQ(d.text, baseline->text);
    }
    quit();
}

// A 'b' means the board is going away; the controller only shows it and keeps reading.
TEST_F(PlayedBoard, ByeReplyOnlyStored)
{
    type_command('b');
    board_says("b");
    const auto bye = wait_line("on", 'b', 'b');
    ASSERT_TRUE(bye) << controller.out_text;
    board_says("o");
    ASSERT_TRUE(wait_line("off", 'b', 'o', bye->end)) << controller.out_text;
    board_says("x");
    const auto counted = wait_line("on", 'b', 'x', bye->end);
    ASSERT_TRUE(counted) << controller.out_text;
    EXPECT_EQ(counted->ticker, 1);
    EXPECT_EQ(controller.err_text.find("Exit"), std::string::npos) << controller.err_text;
    quit();
}

// A terminal narrower than the line: each drawing is cut to its width, so none wraps onto a new
// line, and a resize (SIGWINCH) is followed from the next drawing on, back to the whole line.
constexpr std::size_t whole_width = 59;  // the line's while T and the count fit in four digits

class NarrowTerminal : public testing::Test {
protected:
    board_side board;
    child_process controller;
    bool led_on = true;

    void set_columns(int columns)
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ASSERT_EQ(ioctl(controller.terminal.fd, TIOCSWINSZ, &size), 0);
    }

    // The drawings after `from`: the pieces between the "\r"s, each of them a whole drawing.
    std::vector<std::string> drawings_after(std::size_t from)
    {
        std::vector<std::string> pieces;
        std::size_t at = controller.out_text.find('\r', from);
        while (at != std::string::npos) {
            const std::size_t next = controller.out_text.find('\r', at + 1);
            pieces.push_back(controller.out_text.substr(at + 1, next == std::string::npos ? next : next - at - 1));
            at = next;
        }
        return pieces;
    }

    // Makes the board's LED change until a drawing `width` wide comes (the resize is seen at a
    // drawing after it); returns where that drawing begins, or npos.
    std::size_t drawing_of_width(std::size_t width)
    {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            const std::size_t from = controller.out_text.size();
            write_bytes(board.replies.fd, led_on ? "o" : "x");
            led_on = !led_on;
            if (!wait_for_text(controller, stream::out, "\r", 5s, from)) {
                continue;
            }
            pump(controller, 100ms);
            const std::size_t at = controller.out_text.find('\r', from);
            const std::vector<std::string> pieces = drawings_after(at);
            if (pieces.back().size() == width) {
                return controller.out_text.rfind('\r');
            }
        }
        return std::string::npos;
    }

    // Two more LED changes after `from`, then every drawing since: none wider than `columns`.
    void expect_all_within(std::size_t from, std::size_t columns, std::size_t expected_width)
    {
        for (int i = 0; i < 2; ++i) {
            const std::size_t before = controller.out_text.size();
            write_bytes(board.replies.fd, led_on ? "o" : "x");
            led_on = !led_on;
            ASSERT_TRUE(wait_for_text(controller, stream::out, led_on ? "LED  on" : "LED off", 10s, before))
                << controller.out_text;
        }
        pump(controller, 100ms);
        const std::vector<std::string> pieces = drawings_after(from);
        ASSERT_GE(pieces.size(), 2u);
        for (const std::string& piece : pieces) {
            EXPECT_EQ(piece.size(), expected_width) << "\"" << piece << "\"";
            EXPECT_LE(piece.size(), columns) << "\"" << piece << "\"";
            EXPECT_EQ(piece.find('\n'), std::string::npos) << "\"" << piece << "\"";
            EXPECT_EQ(piece.rfind("LED ", 0), 0u) << "\"" << piece << "\"";
        }
    }
};

TEST_F(NarrowTerminal, DrawingsFitFortyColumnsAndFollowAResize)
{
    controller = spawn_on_pty(controller_path(), {board.reply, board.command});
    set_columns(40);
    ASSERT_TRUE(board.connect(10s));
    // Main's own lines come first (the terminal ends each with "\r\n"); from then on it shows
    // nothing but drawings.
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard\r\n", 10s))
        << controller.out_text << controller.err_text;
    const std::size_t started = controller.out_text.size();
    ASSERT_NO_FATAL_FAILURE(expect_all_within(started, 40, 40));

    set_columns(30);
    const std::size_t narrowed = drawing_of_width(30);
    ASSERT_NE(narrowed, std::string::npos) << "the resize to 30 columns was never followed";
    ASSERT_NO_FATAL_FAILURE(expect_all_within(narrowed, 30, 30));

    set_columns(80);
    const std::size_t widened = drawing_of_width(whole_width);
    ASSERT_NE(widened, std::string::npos);
    const std::size_t whole_from = controller.out_text.size();
    ASSERT_NO_FATAL_FAILURE(expect_all_within(widened, 80, whole_width));
    // Wide enough again: the drawings are the whole line, as they are without a size.
    ASSERT_GE(status_drawings(controller.out_text, whole_from).size(), 2u) << controller.out_text;

    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, 15s)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
}

// A terminal that reflows its lines on a resize (tmux) leaves pieces of the old drawings where the
// new one does not reach: the first drawing after each resize erases its line first, and no other
// drawing does.
TEST_F(NarrowTerminal, EachResizeClearsTheLineOnceAtItsNextDrawing)
{
    const std::string clear = "\x1b[2K";
    controller = spawn_on_pty(controller_path(), {board.reply, board.command});
    ASSERT_TRUE(board.connect(10s));
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard\r\n", 10s))
        << controller.out_text << controller.err_text;
    ASSERT_NO_FATAL_FAILURE(expect_all_within(controller.out_text.size(), 200, whole_width));
    EXPECT_EQ(count_of(controller.out_text, clear), 0u) << "cleared without a resize";

    std::size_t clears = 0;
    for (const std::size_t columns : {std::size_t{30}, whole_width + 21}) {
        SCOPED_TRACE(columns);
        const std::size_t before = controller.out_text.size();
        set_columns(static_cast<int>(columns));
        const std::size_t resized = drawing_of_width(std::min(columns, whole_width));
        ASSERT_NE(resized, std::string::npos) << "the resize was never followed";
        ASSERT_NO_FATAL_FAILURE(expect_all_within(resized, columns, std::min(columns, whole_width)));
        EXPECT_EQ(count_of(controller.out_text, clear), ++clears) << controller.out_text.substr(before);
        // Right before the first drawing of the new width.
        const std::size_t at = controller.out_text.find(clear, before);
        ASSERT_NE(at, std::string::npos);
        const std::vector<std::string> pieces = drawings_after(at + clear.size());
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(controller.out_text.compare(at + clear.size(), 5, "\rLED "), 0) << controller.out_text.substr(at);
        EXPECT_EQ(pieces.front().size(), std::min(columns, whole_width)) << pieces.front();
    }

    send_keys(controller, "q");
    ASSERT_TRUE(wait_exit(controller, 15s)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
}

}  // namespace
