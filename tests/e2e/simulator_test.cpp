// The real simulator on real FIFOs, with the test playing the controller. Its stdout is a pipe,
// so every message checked here must be flushed as it happens, not at exit.

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

bool is_event(char byte)
{
    return byte == 'o' || byte == 'x';
}

// Reaps the child if it has ended, so that its pid is never signalled after reuse.
bool still_running(child_process& child)
{
    if (child.reaped) {
        return false;
    }
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.reaped = true;
        child.exit_status = status;
        return false;
    }
    return true;
}

// The spinner steps the simulator draws for `count` LED events.
std::string spinner_steps(std::size_t count)
{
    static const char chars[] = "|/-\\";
    std::string steps;
    for (std::size_t i = 0; i < count; ++i) {
        steps += '\r';
        steps += chars[i % 4];
    }
    return steps;
}

// The simulator's stdout without its spinner steps.
std::string without_spinner(const std::string& out)
{
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r') {
            ++i;
        } else {
            text += out[i];
        }
    }
    return text;
}

std::size_t spinner_count(const std::string& out)
{
    return count_of(out, "\r");
}

// Whether `events` alternates 'o', 'x', 'o', ... starting with `first`.
bool alternates(const std::string& events, char first)
{
    char next = first;
    for (const char e : events) {
        if (e != next) {
            return false;
        }
        next = next == 'o' ? 'x' : 'o';
    }
    return true;
}

// Everything in the FIFO right now, without waiting for more.
std::string drain(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes;
        }
    }
}

// Waits until the child sleeps in the open of a FIFO that has no partner yet, pumping its output
// meanwhile. Where the kernel does not show what a process waits in ("0" while it runs), the
// child gets the whole deadline, or half a second without the file at all.
void wait_in_fifo_open(child_process& child, milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    const std::string wchan_path = "/proc/" + std::to_string(child.pid) + "/wchan";
    for (;;) {
        std::ifstream file(wchan_path);
        std::string wchan;
        std::getline(file, wchan);
        if (!file.is_open()) {
            pump(child, 500ms);
            return;
        }
        if (wchan == "wait_for_partner" || std::chrono::steady_clock::now() >= end) {
            pump(child, 0ms);
            return;
        }
        pump(child, 5ms);
    }
}

// The controller's side of a simulator started on a private pair of FIFOs.
class Simulator : public ::testing::Test {
protected:
    temp_dir dir;
    std::string command_path = dir.fifo("command");
    std::string reply_path = dir.fifo("reply");
    // As the controller does: the read end first.
    scoped_fd reply_in{open_fifo_read(reply_path)};
    // Started once our read end exists, so that its open of the reply pipe can return.
    child_process sim = spawn_with_pipes(simulator_path(), {command_path, reply_path});
    scoped_fd command_out;  // our write end of the command pipe
    std::string events;     // every LED event read so far

    void SetUp() override
    {
        command_out = scoped_fd(open_fifo_write(command_path, 10s));
        ASSERT_GE(command_out.fd, 0) << "the simulator never opened the command pipe";
    }

    void send(const std::string& bytes) { write_bytes(command_out.fd, bytes); }

    // Reads the reply pipe until `count` more replies have come; LED events go to `events`.
    // Returns the new replies.
    std::string read_replies(std::size_t count, milliseconds deadline = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::string got;
        while (got.size() < count) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                break;
            }
            const std::string byte = read_bytes(reply_in.fd, 1, left);
            if (byte.empty()) {
                continue;
            }
            if (is_event(byte[0])) {
                events += byte;
            } else {
                got += byte;
            }
        }
        return got;
    }

    // Reads the reply pipe until `count` LED events in all have come, or the deadline. A reply
    // in between fails the test.
    void read_events_until(std::size_t count, milliseconds deadline = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (events.size() < count && std::chrono::steady_clock::now() < end) {
            const std::string byte = read_bytes(
                reply_in.fd, 1, std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()));
            if (byte.empty()) {
                continue;
            }
            ASSERT_TRUE(is_event(byte[0])) << "unexpected byte " << static_cast<int>(byte[0]);
            events += byte;
        }
        ASSERT_EQ(events.size(), count) << "LED events did not come";
    }

    // Sends 'b' and checks the orderly end. The reply pipe must hold no unread reply before.
    void quit()
    {
        send("b");
        ASSERT_EQ(read_replies(1), "b");
        ASSERT_TRUE(wait_exit(sim, 10s)) << "the simulator did not end after 'b'";
        const std::string after = drain(reply_in.fd);
        EXPECT_LE(after.size(), 1u) << "after 'b': " << after;
        if (!after.empty()) {
            EXPECT_TRUE(is_event(after[0])) << "after 'b': " << after;
        }
        EXPECT_EQ(exit_code(sim), 0);
        EXPECT_EQ(sim.err_text, "quit\n");
    }
};

TEST_F(Simulator, NineCommandsWrittenAtOnceAreAnsweredInOrder)
{
    send("1h2e3s4h5");
    EXPECT_EQ(read_replies(9), "ahaaaaaha");
    // Nothing extra: the next reply is the one to the next command.
    send("h");
    EXPECT_EQ(read_replies(1), "h");
    ASSERT_TRUE(wait_for_text(sim, stream::out, "hello\nstop-e\nstop-s\nhello\nhello\n", 10s));
    EXPECT_EQ(without_spinner(sim.out_text), "hello\nstop-e\nstop-s\nhello\nhello\n");
    EXPECT_TRUE(alternates(events, 'o')) << events;
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(Simulator, ByeWhileBlinkingEndsTheBoard)
{
    send("1");
    ASSERT_EQ(read_replies(1), "a");
    ASSERT_NO_FATAL_FAILURE(read_events_until(2));
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(without_spinner(sim.out_text), "bye\n");
}

TEST_F(Simulator, ByeWhileIdleEndsTheBoard)
{
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(sim.out_text, "bye\n");
}

TEST_F(Simulator, SpinnerStepsOncePerEventAndNotBeforeTheFirstBlink)
{
    // Idle passes in which the initial timer runs out: nothing may be drawn.
    send("hhh");
    ASSERT_EQ(read_replies(3), "hhh");
    ASSERT_TRUE(wait_for_text(sim, stream::out, "hello\nhello\nhello\n", 10s));
    EXPECT_EQ(sim.out_text, "hello\nhello\nhello\n");

    send("1");
    ASSERT_EQ(read_replies(1), "a");
    ASSERT_NO_FATAL_FAILURE(read_events_until(9));  // more than one turn of the spinner
    send("e");
    ASSERT_EQ(read_replies(1), "a");
    // Blinking is off: the round trip of 'h' brings no event, and the output is complete.
    const std::size_t events_at_stop = events.size();
    send("h");
    ASSERT_EQ(read_replies(1), "h");
    EXPECT_EQ(events.size(), events_at_stop);
    EXPECT_TRUE(alternates(events, 'o')) << events;

    const std::string expected =
        "hello\nhello\nhello\n" + spinner_steps(events.size()) + "stop-e\nhello\n";
    ASSERT_TRUE(wait_for_text(sim, stream::out, "stop-e\nhello\n", 10s)) << sim.out_text;
    EXPECT_EQ(sim.out_text, expected);
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(Simulator, MessagesShowWhileRunningOnAPipe)
{
    const struct {
        const char* command;
        const char* reply;
        const char* message;
    } table[] = {{"e", "a", "stop-e\n"}, {"h", "h", "hello\n"}, {"s", "a", "stop-s\n"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.command);
        const std::size_t from = sim.out_text.size();
        send(row.command);
        EXPECT_EQ(read_replies(1), row.reply);
        EXPECT_TRUE(wait_for_text(sim, stream::out, row.message, 10s, from)) << sim.out_text;
        EXPECT_TRUE(still_running(sim));
    }
    EXPECT_EQ(sim.out_text, "stop-e\nhello\nstop-s\n");
    EXPECT_EQ(sim.err_text, "");
    EXPECT_EQ(events, "") << "the board was idle";
    ASSERT_NO_FATAL_FAILURE(quit());
}

class SimulatorNonCommand : public Simulator, public ::testing::WithParamInterface<char> {};

TEST_P(SimulatorNonCommand, IsAnsweredFAndPrintsNothing)
{
    send(std::string(1, GetParam()));
    EXPECT_EQ(read_replies(1), "f");
    // 'h' behind it: its reply and message come alone, so the byte changed and printed nothing.
    send("h");
    EXPECT_EQ(read_replies(1), "h");
    ASSERT_TRUE(wait_for_text(sim, stream::out, "hello\n", 10s));
    EXPECT_EQ(sim.out_text, "hello\n");
    EXPECT_EQ(events, "");
    ASSERT_NO_FATAL_FAILURE(quit());
}

INSTANTIATE_TEST_SUITE_P(Bytes, SimulatorNonCommand, ::testing::Values('q', '0', '6', 'B', '\0', '\xff', '\x80'),
                         [](const ::testing::TestParamInfo<char>& info) {
                             return "byte_" + std::to_string(static_cast<unsigned char>(info.param));
                         });

TEST_F(Simulator, ReaderGoneWhileBlinkingDoesNotKillTheBoard)
{
    send("1");
    ASSERT_EQ(read_replies(1), "a");
    ASSERT_NO_FATAL_FAILURE(read_events_until(2));
    reply_in.close();
    // Each spinner step is drawn just before its LED event is written. Every step drawn before
    // the close is in the output once it has been read up to now; two steps beyond that mean at
    // least one event went into the reply pipe after its reader had gone.
    for (std::size_t before = std::string::npos; before != sim.out_text.size();) {
        before = sim.out_text.size();
        pump(sim, 0ms);
    }
    const std::size_t steps = spinner_count(sim.out_text);
    while (spinner_count(sim.out_text) < steps + 2 && still_running(sim)) {
        if (!wait_for_text(sim, stream::out, "\r", 10s, sim.out_text.size())) {
            break;
        }
    }
    ASSERT_TRUE(still_running(sim)) << "the simulator ended when its reader went away, wait status "
                                    << sim.exit_status;
    ASSERT_GE(spinner_count(sim.out_text), steps + 2) << "the simulator stopped blinking";

    // A controller started again: events at once, and its commands answered.
    reply_in = scoped_fd(open_fifo_read(reply_path));
    // Events left in the pipe from before prove nothing: only those that come after count.
    const std::string stale = drain(reply_in.fd);
    EXPECT_EQ(stale.find_first_not_of("ox"), std::string::npos) << stale;
    events.clear();
    ASSERT_NO_FATAL_FAILURE(read_events_until(2));
    send("h");
    EXPECT_EQ(read_replies(1), "h");
    ASSERT_NO_FATAL_FAILURE(quit());
}

// Start-up failures: which pipes exist, and the path that must be reported.
struct missing_case {
    const char* name;
    bool command_exists;
    bool reply_exists;
    bool report_command;
};

void PrintTo(const missing_case& c, std::ostream* out)
{
    *out << c.name;
}

class SimulatorMissingPipe : public ::testing::TestWithParam<missing_case> {};

TEST_P(SimulatorMissingPipe, ReportsThePathAndExits100)
{
    const missing_case& c = GetParam();
    temp_dir dir;
    const std::string command_path = c.command_exists ? dir.fifo("command") : dir.file("command");
    const std::string reply_path = c.reply_exists ? dir.fifo("reply") : dir.file("reply");
    child_process sim = spawn_with_pipes(simulator_path(), {command_path, reply_path});
    scoped_fd reply_in;
    if (c.reply_exists) {
        // The reply pipe's open must return before the missing command pipe is reported.
        wait_in_fifo_open(sim, 3s);
        EXPECT_TRUE(still_running(sim)) << "ended before the reply pipe had a reader";
        EXPECT_EQ(sim.out_text + sim.err_text, "") << "printed while waiting in the open";
        reply_in = scoped_fd(open_fifo_read(reply_path));
    }
    ASSERT_TRUE(wait_exit(sim, 10s));
    EXPECT_EQ(exit_code(sim), 100);
    const std::string& path = c.report_command ? command_path : reply_path;
    EXPECT_EQ(sim.err_text, missing_pipe_refusal(path, command_path, reply_path));
    EXPECT_EQ(sim.out_text, "");
    EXPECT_EQ(access(command_path.c_str(), F_OK) == 0, c.command_exists) << "a pipe was created";
    EXPECT_EQ(access(reply_path.c_str(), F_OK) == 0, c.reply_exists) << "a pipe was created";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatorMissingPipe,
                         ::testing::Values(missing_case{"reply_missing", true, false, false},
                                           missing_case{"command_missing", false, true, true},
                                           missing_case{"both_missing", false, false, true}),
                         [](const ::testing::TestParamInfo<missing_case>& info) { return info.param.name; });

TEST(SimulatorRegularFile, AsReplyPipeIsRefusedAndLeftUntouched)
{
    temp_dir dir;
    const std::string command_path = dir.fifo("command");
    const std::string reply_path = dir.file("reply");
    const std::string content = "a file someone mistyped\n";
    std::ofstream(reply_path) << content;
    child_process sim = spawn_with_pipes(simulator_path(), {command_path, reply_path});
    ASSERT_TRUE(wait_exit(sim, 10s));
    EXPECT_EQ(exit_code(sim), 100);
    EXPECT_EQ(sim.err_text, pipe_refusal(reply_path, overwritten_reason));
    EXPECT_EQ(sim.out_text, "");
    std::ifstream file(reply_path);
    std::stringstream now;
    now << file.rdbuf();
    EXPECT_EQ(now.str(), content);
}

// Without arguments the defaults are used, each argument replacing its own. The defaults belong to
// whoever runs the system on this machine: the simulator runs with a /tmp of the test's own.
struct default_case {
    const char* name;
    bool command_argument;
    const char* reported;
};

void PrintTo(const default_case& c, std::ostream* out)
{
    *out << c.name;
}

class SimulatorDefaultPaths : public ::testing::TestWithParam<default_case> {};

TEST_P(SimulatorDefaultPaths, AreTheOnesOpened)
{
    const std::string refusal = own_tmp_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const default_case& c = GetParam();
    temp_dir tmp;  // the simulator's /tmp
    std::vector<std::string> args;
    if (c.command_argument) {
        tmp.fifo("command");
        args.push_back("/tmp/command");
    }
    child_process sim = spawn_with_pipes_with_tmp(tmp, simulator_path(), args);
    ASSERT_TRUE(wait_exit(sim, 10s));
    EXPECT_EQ(exit_code(sim), 100);
    const std::string command = c.command_argument ? "/tmp/command" : "/tmp/kvoa-hw9.in";
    EXPECT_EQ(sim.err_text, missing_pipe_refusal(c.reported, command, "/tmp/kvoa-hw9.out"));
    EXPECT_EQ(file_state(tmp.file("kvoa-hw9.out")), "absent") << "the simulator created /tmp/kvoa-hw9.out";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatorDefaultPaths,
                         ::testing::Values(default_case{"no_arguments", false, "/tmp/kvoa-hw9.in"},
                                           default_case{"one_argument_names_the_command_pipe", true,
                                                        "/tmp/kvoa-hw9.out"}),
                         [](const ::testing::TestParamInfo<default_case>& info) { return info.param.name; });

// Whatever the machine's /tmp holds at the default paths, the cases above pass and leave it as it
// was: they run again in a child whose /tmp holds someone else's defaults, as a run leaves its
// FIFOs or as anyone may leave files there.
TEST(SimulatorDefaultPathsOfSomeoneElse, AreLeftAsTheyWere)
{
    const std::string refusal = own_tmp_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const std::string problem = rerun_over_planted_defaults("Cases/SimulatorDefaultPaths.*", 2, 60s);
    EXPECT_TRUE(problem.empty()) << problem;
}

}  // namespace
