// The controller with the real simulator at the far end of the FIFOs: the road of a key press to
// the screen, and what happens when the board goes away and comes back.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include <unistd.h>

using namespace kvo_test;

namespace {

class RealBoard : public testing::Test {
protected:
    temp_dir dir;
    std::string reply = dir.fifo("reply");
    std::string command = dir.fifo("command");
    child_process controller;
    child_process simulator;

    void start_controller() { controller = spawn_on_pty(controller_path(), {reply, command}); }
    void start_simulator() { simulator = spawn_with_pipes(simulator_path(), {command, reply}); }

    // Both programs past their opens and the controller's threads running.
    void await_running()
    {
        ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", 10s))
            << controller.out_text << controller.err_text;
        ASSERT_TRUE(wait_until_open(simulator.pid, reply, 10s));
    }

    void start_both()
    {
        start_controller();
        start_simulator();
        await_running();
    }

    std::optional<status_drawing> wait_line(char sent, char received, milliseconds deadline = 10s,
                                            std::size_t from = 0)
    {
        return wait_for_drawing(
            controller, [&](const status_drawing& d) { return d.sent == sent && d.received == received; }, deadline,
            from);
    }

    void quit()
    {
        send_keys(controller, "q");
        ASSERT_TRUE(wait_exit(controller, 15s)) << controller.err_text;
        EXPECT_EQ(exit_code(controller), 0) << controller.err_text;
    }
};

// '3' goes out, 'a' comes back, then LED events; a full window at 200 ms gives 12 or 13 LED-on
// events; the count climbs through each window and starts again from 0 at its end.
TEST_F(RealBoard, RoadOfOneKeyPress)
{
    start_both();
    send_keys(controller, "3");
    const auto acknowledged = wait_line('3', 'a');
    ASSERT_TRUE(acknowledged) << controller.out_text;
    const auto blinking = wait_for_drawing(
        controller, [](const status_drawing& d) { return d.received == 'x' || d.received == 'o'; }, 5s,
        acknowledged->end);
    ASSERT_TRUE(blinking) << controller.out_text;
    // The window the key fell in is cut short; the next ones are whole. The simulator counts its
    // passes, so a loaded machine stretches its blink a little: allow a few windows for one that
    // holds 12 or 13 events.
    const auto estimated = wait_for_drawing(
        controller, [](const status_drawing& d) { return d.period == "192" || d.period == "208"; }, 22s,
        blinking->end);
    ASSERT_TRUE(estimated) << controller.out_text;
    const auto drawings = status_drawings(controller.out_text, acknowledged->end);
    int highest = 0;
    int resets = 0;
    for (std::size_t i = 1; i < drawings.size(); ++i) {
        const status_drawing& before = drawings[i - 1];
        const status_drawing& now = drawings[i];
        EXPECT_EQ(now.sent, '3');
        EXPECT_TRUE(now.received == 'x' || now.received == 'o') << now.text;
        EXPECT_EQ(now.led, now.received == 'x' ? "on" : "off") << now.text;
        EXPECT_LE(now.ticker, 14) << now.text;
        if (now.ticker < before.ticker) {
            // A window ended: the count starts again (an event may slip in before the drawing).
            ++resets;
            EXPECT_LE(now.ticker, 1) << before.text << " then " << now.text;
            EXPECT_NE(now.period, "???") << now.text;
        } else {
            EXPECT_LE(now.ticker - before.ticker, 3) << before.text << " then " << now.text;
        }
        highest = std::max(highest, now.ticker);
    }
    EXPECT_GE(highest, 11);
    EXPECT_GE(resets, 1);
    quit();
}

// Each step: a key, then the line it must lead to. The simulator stops blinking on 'e' and 's'
// and does not touch its LED, so after either the line stays still.
TEST_F(RealBoard, AcknowledgementsShowLedState)
{
    start_both();
    struct step {
        char key;
        char received;
        const char* led;
    };
    const step steps[] = {
        {'e', 'a', "off"}, {'s', 'a', "on"}, {'h', 'h', "on"}, {'e', 'a', "off"},
        {'h', 'h', "off"}, {'s', 'a', "on"}, {'e', 'a', "off"},
    };
    // Blink first, so that the LED events have set the state before each acknowledgement.
    send_keys(controller, "1");
    ASSERT_TRUE(wait_for_drawing(controller, [](const status_drawing& d) { return d.received == 'o'; }, 10s))
        << controller.out_text;
    std::size_t from = controller.out_text.size();
    for (const step& s : steps) {
        SCOPED_TRACE(std::string("key ") + s.key);
        send_keys(controller, std::string(1, s.key));
        const auto line = wait_line(s.key, s.received, 10s, from);
        ASSERT_TRUE(line) << controller.out_text.substr(from);
        EXPECT_EQ(line->led, s.led) << line->text;
        // No more events: the next drawing shows the same.
        const auto next =
            wait_for_drawing(controller, [](const status_drawing&) { return true; }, 5s, line->end);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->led, s.led);
        EXPECT_EQ(next->received, s.received);
        from = next->end;
    }
    ASSERT_TRUE(wait_for_text(simulator, stream::out, "stop-e\n", 5s));
    EXPECT_EQ(count_of(simulator.out_text, "stop-e\n"), 3u);
    EXPECT_EQ(count_of(simulator.out_text, "stop-s\n"), 2u);
    EXPECT_EQ(count_of(simulator.out_text, "hello\n"), 2u);
    quit();
}

// Either program may start first: the one started first waits in its second open.
enum class first { controller, simulator };

class StartOrder : public RealBoard, public testing::WithParamInterface<first> {};

TEST_P(StartOrder, TalkOnceBothRun)
{
    if (GetParam() == first::controller) {
        start_controller();
        // It has no board yet: it waits in the open of the command pipe and starts no thread.
        pump(controller, 500ms);
        EXPECT_EQ(controller.out_text.find("Create thread"), std::string::npos) << controller.out_text;
        start_simulator();
    } else {
        start_simulator();
        pump(simulator, 500ms);
        EXPECT_TRUE(simulator.out_text.empty()) << simulator.out_text;
        start_controller();
    }
    await_running();
    send_keys(controller, "h");
    ASSERT_TRUE(wait_line('h', 'h')) << controller.out_text;
    send_keys(controller, "2");
    const auto acknowledged = wait_line('2', 'a');
    ASSERT_TRUE(acknowledged) << controller.out_text;
    EXPECT_TRUE(wait_for_drawing(controller, [](const status_drawing& d) { return d.received == 'x'; }, 5s,
                                 acknowledged->end))
        << controller.out_text;
    quit();
}

INSTANTIATE_TEST_SUITE_P(Either, StartOrder, testing::Values(first::controller, first::simulator),
                         [](const testing::TestParamInfo<first>& info) {
                             return info.param == first::controller ? "ControllerFirst" : "SimulatorFirst";
                         });

// After 'b' the simulator is gone: the next command key fails to go out and is reported, the key
// after it ends the controller, and the status says the send failed.
TEST_F(RealBoard, CommandAfterByeFailsAndTheNextKeyEndsWithStatusOne)
{
    start_both();
    send_keys(controller, "b");
    ASSERT_TRUE(wait_exit(simulator, 10s)) << simulator.err_text;
    send_keys(controller, "3");
    ASSERT_TRUE(
        wait_for_text(controller, stream::err, "ERROR: Cannot send command to Nucleo, exit program\n", 10s))
        << controller.err_text;
    EXPECT_TRUE(child_running(controller)) << "ended before the next key\n" << controller.err_text;
    send_keys(controller, "h");
    ASSERT_TRUE(wait_exit(controller, 15s)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 1) << controller.err_text;
    EXPECT_NE(controller.out_text.find("Joining the thread Keyboard has been OK - exit value 1"), std::string::npos)
        << controller.out_text;
}

// The board closes the reply pipe (it said 'b' and ended, or it was killed while blinking). The
// controller must then neither spin nor redraw without pause, and a board started again on the
// same FIFOs must be answered at once.
enum class board_end { bye, killed };

void PrintTo(board_end end, std::ostream* os)
{
    *os << (end == board_end::bye ? "bye" : "killed");
}

class BoardGone : public RealBoard, public testing::WithParamInterface<board_end> {};

TEST_P(BoardGone, NoSpinAndNewBoardAnswers)
{
    start_both();
    if (GetParam() == board_end::bye) {
        send_keys(controller, "b");
        ASSERT_TRUE(wait_line('b', 'b')) << controller.out_text;
        ASSERT_TRUE(wait_exit(simulator, 10s));
        EXPECT_EQ(exit_code(simulator), 0);
    } else {
        send_keys(controller, "1");
        ASSERT_TRUE(wait_for_drawing(controller, [](const status_drawing& d) { return d.received == 'x'; }, 10s))
            << controller.out_text;
        kill(simulator.pid, SIGKILL);
        ASSERT_TRUE(wait_exit(simulator, 10s));
    }
    // Let the last bytes of the old board be read, then watch two seconds of the end of file.
    pump(controller, 300ms);
    const long cpu_before = cpu_time_ms(controller.pid);
    const std::size_t watched_from = controller.out_text.size();
    const auto watch_end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < watch_end) {
        pump(controller, 100ms);
    }
    const long cpu_after = cpu_time_ms(controller.pid);
    ASSERT_GE(cpu_before, 0);
    ASSERT_GE(cpu_after, 0);
    // Spin detectors with room to spare: one pass per half second gives four or five drawings.
    EXPECT_LT(cpu_after - cpu_before, 200) << "controller busy while the board is gone";
    const std::size_t drawn = count_of(controller.out_text.substr(watched_from), "\rLED");
    EXPECT_GE(drawn, 1u) << "the line must still be redrawn while the pipe is quiet";
    EXPECT_LE(drawn, 20u) << "the line is redrawn without pause";
    EXPECT_EQ(controller.err_text.find("Exit"), std::string::npos) << controller.err_text;

    child_process old_board = std::move(simulator);
    start_simulator();
    ASSERT_TRUE(wait_until_open(simulator.pid, reply, 10s));
    const std::size_t from = controller.out_text.size();
    send_keys(controller, "h");
    ASSERT_TRUE(wait_line('h', 'h', 10s, from)) << controller.out_text.substr(from) << controller.err_text;
    EXPECT_TRUE(wait_for_text(simulator, stream::out, "hello\n", 5s));
    quit();
}

INSTANTIATE_TEST_SUITE_P(Either, BoardGone, testing::Values(board_end::bye, board_end::killed),
                         [](const testing::TestParamInfo<board_end>& info) {
                             return info.param == board_end::bye ? "ByeReply" : "Killed";
                         });

}  // namespace
