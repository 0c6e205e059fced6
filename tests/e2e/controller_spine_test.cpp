// The controller's start-up and shutdown, run for real: the controller on a pseudo-terminal, the
// test playing the board on FIFOs in a private dir. The controller takes up to five seconds to end
// after the quit key (its alarm thread's sleep), so every wait for an end is generous.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto start_deadline = 15s;
constexpr auto end_deadline = 20s;
// Far below what a spinning thread burns in the seconds a run takes, far above an idle run (a few
// milliseconds; tens under sanitizers).
constexpr long idle_cpu_ms = 500;

const std::vector<std::string> thread_names{"Keyboard", "Output", "Input", "Alarm"};

// Offsets of `lines` in `text`, each searched after the one before; npos from the first missing.
std::vector<std::size_t> offsets_in_order(const std::string& text, const std::vector<std::string>& lines)
{
    std::vector<std::size_t> offsets;
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = from == std::string::npos ? std::string::npos : text.find(line, from);
        offsets.push_back(at);
        from = at == std::string::npos ? at : at + line.size();
    }
    return offsets;
}

void expect_in_order(const std::string& text, const std::vector<std::string>& lines)
{
    const std::vector<std::size_t> offsets = offsets_in_order(text, lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(offsets[i], std::string::npos) << "missing or out of order: [" << lines[i] << "] in:\n" << text;
    }
}

// The join lines of an orderly end, in order, with the keyboard thread's exit value.
std::vector<std::string> join_lines(int keyboard_exit_value)
{
    std::vector<std::string> lines;
    for (const std::string& name : thread_names) {
        const int value = name == "Keyboard" ? keyboard_exit_value : 0;
        lines.push_back("Call join to the thread " + name + "\r\n");
        lines.push_back("Joining the thread " + name + " has been OK - exit value " + std::to_string(value) + "\r\n");
    }
    return lines;
}

std::string content_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A controller started against the board and past its start-up.
struct ControllerRun : ::testing::Test {
    board_side board;
    child_process controller;
    termios before{};  // the terminal as it was before the controller could touch it

    void start(const std::vector<std::string>& args)
    {
        controller = spawn_on_pty(controller_path(), args);
        // Until the board reads the command pipe the controller waits in its open, terminal untouched.
        before = terminal_settings(controller.terminal_slave.fd);
        ASSERT_TRUE(board.connect(start_deadline));
        // The whole line: a read may end between its text and the terminal's "\r\n".
        ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard\r\n", start_deadline))
            << controller.out_text;
    }
    void start() { start({board.reply, board.command}); }

    void quit_and_expect_orderly_end()
    {
        send_keys(controller, "q");
        ASSERT_TRUE(wait_exit(controller, end_deadline)) << controller.out_text << controller.err_text;
        EXPECT_EQ(exit_code(controller), 0);
        expect_in_order(controller.out_text, join_lines(0));
    }
};

TEST_F(ControllerRun, StartsThreadsInOrderAndEndsInOrderOnQuit)
{
    start();
    std::vector<std::string> start_lines;
    for (const std::string& name : thread_names) {
        start_lines.push_back("Create thread '" + name + "' OK\r\n");
    }
    start_lines.push_back("Call join to the thread Keyboard\r\n");
    expect_in_order(controller.out_text, start_lines);
    EXPECT_EQ(controller.err_text.find("set quit"), std::string::npos);

    quit_and_expect_orderly_end();
    // The keyboard thread says why it ends, then that it ends.
    expect_in_order(controller.err_text, {"set quit\n", "Exit keyboard thread 0x"});
    EXPECT_EQ(count_of(controller.err_text, "set quit\n"), 1u);
    EXPECT_EQ(board.unread_commands(), "") << "the quit key was sent";
}

TEST_F(ControllerRun, TerminalIsRawWithOutputProcessingWhileRunningAndRestoredAfter)
{
    controller = spawn_on_pty(controller_path(), {board.reply, board.command});
    // Settings no default has, so a restore to anything but the saved ones shows.
    termios custom = terminal_settings(controller.terminal_slave.fd);
    custom.c_lflag &= ~ECHOK;
    custom.c_iflag |= IXANY;
    custom.c_cc[VERASE] = 0x08;
    custom.c_cc[VKILL] = 0x0B;
    ASSERT_EQ(tcsetattr(controller.terminal_slave.fd, TCSANOW, &custom), 0);
    before = terminal_settings(controller.terminal_slave.fd);
    ASSERT_TRUE(board.connect(start_deadline));
    ASSERT_TRUE(wait_for_text(controller, stream::out, "Call join to the thread Keyboard", start_deadline));

    const termios running = terminal_settings(controller.terminal_slave.fd);
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "keys are not raw";
    EXPECT_EQ(running.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(running.c_cc[VMIN], 1);
    EXPECT_EQ(running.c_cc[VTIME], 0);
    // Raw mode clears only OPOST among the output flags, and it is set again.
    EXPECT_EQ(running.c_oflag, before.c_oflag) << "output processing changed";
    EXPECT_NE(running.c_oflag & OPOST, 0u);

    quit_and_expect_orderly_end();
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(controller.terminal_slave.fd)), "");
}

TEST_F(ControllerRun, ArgumentsAfterTheSecondAreIgnored)
{
    start({board.reply, board.command, board.dir.file("third"), "fourth"});
    quit_and_expect_orderly_end();
    EXPECT_NE(access(board.dir.file("third").c_str(), F_OK), 0);
}

TEST_F(ControllerRun, QuitAfterTheBoardHasGoneEndsInOrderWithoutSpinning)
{
    start();
    board.commands.close();
    board.replies.close();
    // Long enough for the threads to run many passes against closed pipes.
    pump_for(controller, 2s);
    send_keys(controller, "q");
    long cpu_ms = -1;
    ASSERT_TRUE(wait_exit(controller, end_deadline, cpu_ms)) << controller.err_text;
    EXPECT_EQ(exit_code(controller), 0);
    expect_in_order(controller.out_text, join_lines(0));
    EXPECT_LT(cpu_ms, idle_cpu_ms) << "a thread spun on the closed pipes";
}

TEST(ControllerSpine, InterruptKeyStillEndsTheProgramWhileItWaitsForTheBoard)
{
    board_side board;
    child_process controller = spawn_on_pty(controller_path(), {board.reply, board.command});
    const termios before = terminal_settings(controller.terminal_slave.fd);
    // Nobody reads the command pipe: the controller waits in its open, the terminal still normal.
    EXPECT_FALSE(wait_for_text(controller, stream::out, "Create thread", 500ms));
    send_keys(controller, std::string(1, static_cast<char>(before.c_cc[VINTR])));
    ASSERT_TRUE(wait_exit(controller, end_deadline)) << "the interrupt key did not end the waiting controller";
    EXPECT_TRUE(WIFSIGNALED(controller.exit_status) && WTERMSIG(controller.exit_status) == SIGINT)
        << "wait status " << controller.exit_status;
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(controller.terminal_slave.fd)), "");
}

// End of input: the keys come from a pipe that is closed after them, no terminal at all.
struct input_case {
    const char* name;
    std::string keys;
    std::string sent;  // what reaches the command pipe
};

void PrintTo(const input_case& c, std::ostream* out)
{
    *out << c.name;
}

struct EndOfInput : ::testing::TestWithParam<input_case> {};

TEST_P(EndOfInput, EndsAsOnQuitWithoutSpinning)
{
    const input_case& c = GetParam();
    board_side board;
    child_process controller = spawn_with_pipes(controller_path(), {board.reply, board.command});
    ASSERT_TRUE(board.connect(start_deadline));
    write_bytes(controller.in.fd, c.keys);
    controller.in.close();
    long cpu_ms = -1;
    ASSERT_TRUE(wait_exit(controller, end_deadline, cpu_ms)) << "end of input did not end the program";
    EXPECT_EQ(exit_code(controller), 0);
    EXPECT_EQ(board.unread_commands(), c.sent);
    expect_in_order(controller.err_text, {"set quit\n", "Exit keyboard thread 0x"});
    // Without a terminal stdout is a pipe: no newline translation.
    std::vector<std::string> joins = join_lines(0);
    for (std::string& line : joins) {
        line.replace(line.size() - 2, 2, "\n");
    }
    expect_in_order(controller.out_text, joins);
    EXPECT_LT(cpu_ms, idle_cpu_ms) << "the keyboard thread spun at end of input";
}

INSTANTIATE_TEST_SUITE_P(ControllerSpine, EndOfInput,
                         ::testing::Values(input_case{"AtOnce", "", ""}, input_case{"AfterKeys", "3xe", "3e"}),
                         [](const ::testing::TestParamInfo<input_case>& info) { return info.param.name; });

// A pipe the controller cannot use: the message names it, the status is 100, nothing else happens.
enum class kind { fifo, missing, regular_file, directory };

struct unusable_case {
    const char* name;
    kind reply;
    kind command;
    bool reply_reported;  // otherwise the command pipe is the one reported
};

std::string make(const temp_dir& dir, const std::string& name, kind k)
{
    const std::string path = dir.file(name);
    if (k == kind::fifo) {
        dir.fifo(name);
    } else if (k == kind::regular_file) {
        std::ofstream(path, std::ios::binary) << "precious\nbytes\n";
    } else if (k == kind::directory) {
        mkdir(path.c_str(), 0700);
    }
    return path;
}

// The case's name, not its bytes, in the test list.
void PrintTo(const unusable_case& c, std::ostream* out)
{
    *out << c.name;
}

struct UnusablePipe : ::testing::TestWithParam<unusable_case> {};

TEST_P(UnusablePipe, ReportsThePathAndExits100WithTerminalUntouched)
{
    const unusable_case& c = GetParam();
    temp_dir dir;
    const std::string reply = make(dir, "reply", c.reply);
    const std::string command = make(dir, "command", c.command);
    child_process controller = spawn_on_pty(controller_path(), {reply, command});
    const termios before = terminal_settings(controller.terminal_slave.fd);
    scoped_fd board_reader;
    if (c.command == kind::fifo) {
        // A missing reply pipe is reported only after the command pipe's open: nothing is said
        // while the controller waits for the board to read the command pipe.
        EXPECT_FALSE(wait_for_text(controller, stream::err, "Cannot open", 1s)) << "reported before the command open";
        EXPECT_TRUE(child_running(controller)) << "did not wait in the command pipe's open";
        board_reader = scoped_fd(open_fifo_read(command));
    }
    ASSERT_TRUE(wait_exit(controller, end_deadline));
    EXPECT_EQ(exit_code(controller), 100);
    const std::string& reported = c.reply_reported ? reply : command;
    const kind reported_kind = c.reply_reported ? c.reply : c.command;
    EXPECT_EQ(controller.err_text, reported_kind == kind::missing        ? missing_pipe_refusal(reported, command, reply)
                                   : reported_kind == kind::directory    ? pipe_refusal(reported, directory_reason)
                                   : reported_kind == kind::regular_file ? pipe_refusal(reported, overwritten_reason)
                                                                         : pipe_refusal(reported));
    EXPECT_EQ(controller.out_text.find("Create thread"), std::string::npos);
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(controller.terminal_slave.fd)), "");
    for (const auto& [path, k] : {std::pair{reply, c.reply}, std::pair{command, c.command}}) {
        if (k == kind::missing) {
            EXPECT_NE(access(path.c_str(), F_OK), 0) << "created " << path;
        }
    }
    if (c.command == kind::regular_file) {
        EXPECT_EQ(content_of(command), "precious\nbytes\n") << "the file was written";
    }
    if (board_reader.fd >= 0) {
        char byte = 0;
        EXPECT_EQ(read(board_reader.fd, &byte, 1), 0) << "a byte was sent";
    }
}

const unusable_case unusable_cases[] = {
    {"MissingReplyPipe", kind::missing, kind::fifo, true},
    {"MissingCommandPipe", kind::fifo, kind::missing, false},
    {"BothMissing", kind::missing, kind::missing, true},
    {"RegularFileAsCommandPipe", kind::fifo, kind::regular_file, false},
    {"DirectoryAsCommandPipe", kind::fifo, kind::directory, false},
};

INSTANTIATE_TEST_SUITE_P(ControllerSpine, UnusablePipe, ::testing::ValuesIn(unusable_cases),
                         [](const ::testing::TestParamInfo<unusable_case>& info) { return info.param.name; });

// The built-in paths are real global paths, of whoever runs the system on this machine: the
// controller runs with a /tmp of the test's own.
struct default_case {
    const char* name;
    int arguments;  // 0: none; 1: a reply pipe of the test's own
    std::string reported;
};

void PrintTo(const default_case& c, std::ostream* out)
{
    *out << c.name;
}

struct DefaultPaths : ::testing::TestWithParam<default_case> {};

TEST_P(DefaultPaths, AreTheOnesReported)
{
    const std::string refusal = own_tmp_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const default_case& c = GetParam();
    temp_dir tmp;  // the controller's /tmp
    std::vector<std::string> args;
    if (c.arguments == 1) {
        tmp.fifo("reply");
        args.push_back("/tmp/reply");
    }
    child_process controller = spawn_on_pty_with_tmp(tmp, controller_path(), args);
    ASSERT_TRUE(wait_exit(controller, end_deadline));
    EXPECT_EQ(exit_code(controller), 100);
    const std::string reply = c.arguments == 1 ? "/tmp/reply" : "/tmp/kvoa-hw9.out";
    EXPECT_EQ(controller.err_text, missing_pipe_refusal(c.reported, "/tmp/kvoa-hw9.in", reply));
    EXPECT_EQ(file_state(tmp.file("kvoa-hw9.in")), "absent") << "the controller created /tmp/kvoa-hw9.in";
    if (c.arguments == 0) {
        EXPECT_EQ(file_state(tmp.file("kvoa-hw9.out")), "absent") << "the controller created /tmp/kvoa-hw9.out";
    }
}

INSTANTIATE_TEST_SUITE_P(ControllerSpine, DefaultPaths,
                         ::testing::Values(default_case{"NoArguments", 0, "/tmp/kvoa-hw9.out"},
                                           default_case{"OneArgumentNamesTheReplyPipe", 1, "/tmp/kvoa-hw9.in"}),
                         [](const ::testing::TestParamInfo<default_case>& info) { return info.param.name; });

// Whatever the machine's /tmp holds at the default paths, the cases above pass and leave it as it
// was: they run again in a child whose /tmp holds someone else's defaults, as a run leaves its
// FIFOs or as anyone may leave files there.
TEST(DefaultPathsOfSomeoneElse, AreLeftAsTheyWere)
{
    const std::string refusal = own_tmp_refusal();
    if (!refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const std::string problem = rerun_over_planted_defaults("ControllerSpine/DefaultPaths.*", 2, 3 * end_deadline);
    EXPECT_TRUE(problem.empty()) << problem;
}

}  // namespace
