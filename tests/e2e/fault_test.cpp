// Faults with the real programs: either side killed while the LED blinks, a flood of garbage on
// the reply pipe, a long paste of command keys, and many start/quit cycles against one board.
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

const std::string warning = "Warn: discar some characters\n";
constexpr auto start_deadline = 20s;
// The alarm thread finishes its five-second sleep before the controller can end; sanitizers and a
// busy machine add to that.
constexpr auto end_deadline = 20s;

bool still_running(child_process& child)
{
    int status = 0;
    if (child.reaped || waitpid(child.pid, &status, WNOHANG) != child.pid) {
        return !child.reaped;
    }
    child.reaped = true;
    child.exit_status = status;
    return false;
}

bool same_terminal_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

// A controller on a pty of its own.
struct controller_run {
    child_process child;
    termios before = new_pty_settings();

    controller_run(const std::string& reply, const std::string& command)
        : child(spawn_on_pty(controller_path(), {reply, command}))
    {
    }

    bool threads_started()
    {
        return wait_for_text(child, stream::out, "Call join to the thread Keyboard", start_deadline);
    }

    bool shows(const std::function<bool(const status_drawing&)>& match, milliseconds deadline = 20s)
    {
        return wait_for_drawing(child, match, deadline, child.out_text.size()).has_value();
    }

    // `q`, then an orderly end: status 0, every join in table order with exit value 0, the
    // terminal as it was.
    void quit()
    {
        send_keys(child, "q");
        ASSERT_TRUE(wait_exit(child, end_deadline)) << "no end after q\n" << child.err_text;
        EXPECT_EQ(exit_code(child), 0) << child.err_text;
        std::size_t at = 0;
        for (const char* name : {"Keyboard", "Output", "Input", "Alarm"}) {
            const std::string line = std::string("Joining the thread ") + name + " has been OK - exit value 0";
            at = child.out_text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing or out of order:\n" << child.out_text;
        }
        termios after{};
        tcgetattr(child.terminal_slave.fd, &after);
        EXPECT_TRUE(same_terminal_settings(before, after)) << "terminal not restored";
    }
};

child_process start_simulator(const std::string& command, const std::string& reply)
{
    return spawn_with_pipes(simulator_path(), {command, reply});
}

// The simulator ends on 'b' only; a test that is done with it says so through the pipes.
void end_simulator(child_process& simulator, const std::string& command)
{
    scoped_fd to_board(open_fifo_write(command, 5s));
    ASSERT_GE(to_board.fd, 0);
    write_bytes(to_board.fd, "b");
    ASSERT_TRUE(wait_exit(simulator, 10s));
    EXPECT_EQ(exit_code(simulator), 0) << simulator.err_text;
}

bool received(const status_drawing& d, char byte)
{
    return d.received == byte;
}

// Two programs on the same FIFOs, as a user runs them.
struct Fault : testing::Test {
    temp_dir dir;
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
};

TEST_F(Fault, SimulatorKilledWhileBlinkingControllerIdlesQuitsAndIsServedByTheNextOne)
{
    child_process simulator = start_simulator(command, reply);
    controller_run controller(reply, command);
    ASSERT_TRUE(controller.threads_started()) << controller.child.err_text;
    send_keys(controller.child, "1");
    ASSERT_TRUE(controller.shows([](const status_drawing& d) { return d.ticker > 0; })) << controller.child.out_text;

    kill(simulator.pid, SIGKILL);
    ASSERT_TRUE(wait_exit(simulator, 10s));
    // The reply pipe now gives end of file at once on every read: that must not become a spin.
    pump(controller.child, 300ms);
    const long cpu_before = cpu_time_ms(controller.child.pid);
    for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
        pump(controller.child, 100ms);
    }
    const long cpu_after = cpu_time_ms(controller.child.pid);
    ASSERT_GE(cpu_before, 0);
    EXPECT_LT(cpu_after - cpu_before, 300) << "the controller is busy while the board is gone";
    EXPECT_TRUE(still_running(controller.child)) << controller.child.err_text;

    // A board started again on the same FIFOs answers the controller that is still running.
    child_process next = start_simulator(command, reply);
    ASSERT_TRUE(wait_until_open(next.pid, reply, 10s));
    // The send shows '?' as received; anything else after it came from the new board. (While it
    // blinks the reply 'a' may be overtaken on the line by the first event before it is drawn.)
    send_keys(controller.child, "2");
    ASSERT_TRUE(controller.shows([](const status_drawing& d) { return d.sent == '2' && d.received != '?'; }))
        << controller.child.out_text;
    send_keys(controller.child, "sh");
    ASSERT_TRUE(controller.shows([](const status_drawing& d) { return received(d, 'h'); }));
    EXPECT_TRUE(wait_for_text(next, stream::out, "stop-s\nhello\n", 5s)) << next.out_text;
    controller.quit();
    end_simulator(next, command);
}

TEST_F(Fault, ControllerKilledWhileBlinkingSimulatorServesTheNextOne)
{
    child_process simulator = start_simulator(command, reply);
    {
        controller_run first(reply, command);
        ASSERT_TRUE(first.threads_started()) << first.child.err_text;
        send_keys(first.child, "1");
        ASSERT_TRUE(first.shows([](const status_drawing& d) { return d.ticker > 0; })) << first.child.out_text;
        kill(first.child.pid, SIGKILL);
        ASSERT_TRUE(wait_exit(first.child, 10s));
    }
    // Blinking goes on into a pipe without a reader: the writes fail, the board does not end.
    const std::size_t steps = count_of(simulator.out_text, "\r");
    for (const auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;) {
        pump(simulator, 100ms);
    }
    ASSERT_TRUE(still_running(simulator)) << "wait status " << simulator.exit_status << "\n" << simulator.err_text;
    EXPECT_GT(count_of(simulator.out_text, "\r"), steps + 2) << "the board stopped blinking";

    controller_run second(reply, command);
    ASSERT_TRUE(second.threads_started()) << second.child.err_text;
    // Events: the LED-on count of the new controller climbs without a new blink command.
    ASSERT_TRUE(second.shows([](const status_drawing& d) { return d.ticker > 1; })) << second.child.out_text;
    // Replies: 's' stops the LED, so the 'h' that follows stays on the line.
    send_keys(second.child, "s");
    ASSERT_TRUE(second.shows([](const status_drawing& d) { return d.sent == 's' && d.received == 'a'; }));
    send_keys(second.child, "h");
    ASSERT_TRUE(second.shows([](const status_drawing& d) { return d.sent == 'h' && d.received == 'h'; }));
    second.quit();
    end_simulator(simulator, command);
}

// The test plays the board and floods the reply pipe.
TEST_F(Fault, RandomFloodOnReplyPipeWarnsOncePerForeignByteAndShowsTheLastAcceptedOne)
{
    scoped_fd board_in(open_fifo_read(command));
    controller_run controller(reply, command);
    scoped_fd board_out(open_fifo_write(reply, start_deadline));
    ASSERT_GE(board_out.fd, 0);
    ASSERT_TRUE(controller.threads_started());

    std::mt19937 random(20261222);
    std::uniform_int_distribution<int> byte_value(0, 255);
    std::string flood(200000, '\0');
    for (char& byte : flood) {
        byte = static_cast<char>(byte_value(random));
    }
    const std::string accepted = "abfhiox";
    std::size_t foreign = 0;
    for (const char byte : flood) {
        foreign += accepted.find(byte) == std::string::npos ? 1 : 0;
    }
    const char last_accepted = flood[flood.find_last_of(accepted)];

    // Written from a thread of its own: the controller's warnings fill its stderr pipe, which only
    // this thread's pumping empties.
    std::thread writer([&] { write_bytes(board_out.fd, flood); });
    // Counted as the text grows: the whole of it is megabytes.
    std::size_t warnings = 0;
    std::size_t counted_to = 0;
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    while (warnings < foreign && std::chrono::steady_clock::now() < deadline && still_running(controller.child)) {
        pump(controller.child, 200ms);
        const std::string& text = controller.child.err_text;
        for (std::size_t at = text.find(warning, counted_to); at != std::string::npos; at = text.find(warning, at)) {
            ++warnings;
            at += warning.size();
            counted_to = at;
        }
    }
    writer.join();
    ASSERT_EQ(warnings, foreign) << "status " << controller.child.exit_status;
    ASSERT_TRUE(controller.shows([&](const status_drawing& d) { return received(d, last_accepted); }))
        << "last accepted byte " << last_accepted;
    EXPECT_TRUE(still_running(controller.child));
    controller.quit();
    // Nothing further came in the quit: still one warning per foreign byte.
    EXPECT_EQ(count_of(controller.child.err_text, warning), foreign);
    const std::string errors = controller.child.err_text;
    EXPECT_EQ(errors.find("Error"), std::string::npos);
}

// Forwards bytes between the controller's FIFOs and the simulator's, keeping what passed each way.
struct relay {
    int from_controller = -1;
    int to_simulator = -1;
    int from_simulator = -1;
    int to_controller = -1;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> commands_count{0};
    std::atomic<std::size_t> replies_count{0};
    std::string commands;  // read only after the thread has ended, or through the counts
    std::string replies;   // the reply bytes, LED events left out
    std::thread thread;

    void run()
    {
        while (!stop) {
            pollfd entries[2] = {{from_controller, POLLIN, 0}, {from_simulator, POLLIN, 0}};
            if (poll(entries, 2, 100) <= 0) {
                continue;
            }
            char buffer[512];
            if ((entries[0].revents & POLLIN) != 0) {
                const ssize_t n = read(from_controller, buffer, sizeof buffer);
                if (n > 0) {
                    commands.append(buffer, static_cast<std::size_t>(n));
                    commands_count = commands.size();
                    write_bytes(to_simulator, std::string(buffer, static_cast<std::size_t>(n)));
                }
            }
            if ((entries[1].revents & POLLIN) != 0) {
                const ssize_t n = read(from_simulator, buffer, sizeof buffer);
                if (n > 0) {
                    const std::string bytes(buffer, static_cast<std::size_t>(n));
                    for (const char byte : bytes) {
                        if (byte != 'o' && byte != 'x') {
                            replies += byte;
                        }
                    }
                    replies_count = replies.size();
                    write_bytes(to_controller, bytes);
                }
            }
        }
    }
};

TEST(FaultPaste, ThousandCommandKeysAreWrittenAndAnsweredInOrder)
{
    temp_dir dir;
    const std::string controller_command = dir.fifo("controller_command");
    const std::string controller_reply = dir.fifo("controller_reply");
    const std::string board_command = dir.fifo("board_command");
    const std::string board_reply = dir.fifo("board_reply");

    scoped_fd from_controller(open_fifo_read(controller_command));
    controller_run controller(controller_reply, controller_command);
    scoped_fd to_controller(open_fifo_write(controller_reply, start_deadline));
    ASSERT_GE(to_controller.fd, 0);
    scoped_fd from_simulator(open_fifo_read(board_reply));
    child_process simulator = start_simulator(board_command, board_reply);
    scoped_fd to_simulator(open_fifo_write(board_command, start_deadline));
    ASSERT_GE(to_simulator.fd, 0);
    ASSERT_TRUE(controller.threads_started());

    // Every command key but 'b', which would end the board; the last one stops the LED, so the
    // line ends on its answer.
    const std::string keys_used = "12345ehs";
    std::mt19937 random(1000);
    std::uniform_int_distribution<std::size_t> pick(0, keys_used.size() - 1);
    std::string keys;
    for (int i = 0; i < 999; ++i) {
        keys += keys_used[pick(random)];
    }
    keys += 's';
    std::string answers;
    for (const char key : keys) {
        answers += key == 'h' ? 'h' : 'a';
    }

    relay link;
    link.from_controller = from_controller.fd;
    link.to_simulator = to_simulator.fd;
    link.from_simulator = from_simulator.fd;
    link.to_controller = to_controller.fd;
    link.thread = std::thread([&link] { link.run(); });
    send_keys(controller.child, keys);
    // One command per 10 ms pass of the board: about ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    while (link.replies_count < keys.size() && std::chrono::steady_clock::now() < deadline) {
        pump(controller.child, 100ms);
        pump(simulator, 0ms);
    }
    const bool line_shows_last_answer =
        controller.shows([](const status_drawing& d) { return d.sent == 's' && d.received == 'a'; });
    link.stop = true;
    link.thread.join();
    EXPECT_EQ(link.commands, keys);
    EXPECT_EQ(link.replies, answers);
    EXPECT_TRUE(line_shows_last_answer) << "the controller did not take in the last answer";
    controller.quit();
    write_bytes(to_simulator.fd, "b");
    ASSERT_TRUE(wait_exit(simulator, 10s));
    EXPECT_EQ(exit_code(simulator), 0);
}

// Start/quit cycles in a row, each controller served by the one board that outlives them all.
// Several lanes run side by side so that the fifty cycles take a fraction of their serial time.
constexpr int cycle_lanes = 10;
constexpr int cycles_per_lane = 5;

struct StartQuitInARow : Fault, testing::WithParamInterface<int> {};

TEST_P(StartQuitInARow, EachEndsInOrderWithStatusZero)
{
    child_process simulator = start_simulator(command, reply);
    for (int cycle = 0; cycle < cycles_per_lane; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        controller_run controller(reply, command);
        ASSERT_TRUE(controller.threads_started()) << controller.child.err_text;
        send_keys(controller.child, "h");
        ASSERT_TRUE(controller.shows([](const status_drawing& d) { return d.sent == 'h' && d.received == 'h'; }))
            << controller.child.out_text;
        ASSERT_NO_FATAL_FAILURE(controller.quit());
        pump(simulator, 0ms);
        ASSERT_TRUE(still_running(simulator));
    }
    EXPECT_EQ(count_of(simulator.out_text, "hello\n"), static_cast<std::size_t>(cycles_per_lane));
    end_simulator(simulator, command);
}

INSTANTIATE_TEST_SUITE_P(Lanes, StartQuitInARow, testing::Range(0, cycle_lanes));

}  // namespace
