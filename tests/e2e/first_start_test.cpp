// What a user meets on a first start, the controller and the simulator alike, each on a
// pseudo-terminal: a pipe that was never made is explained with the mkfifo line for both pipes; a
// path that begins with '-' is told that only --help and --version are options; a program without
// file descriptors says so; a program whose partner has not come says what it waits for, on its
// terminal only, never on a pipe or in a file; and one whose read end was never made says at once
// that the partner it waits for will only end it, with the mkfifo line.
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto end_deadline = 20s;
constexpr auto wait_line_deadline = 20s;

enum class setup {
    nothing_made,      // neither pipe exists
    dashed_path,       // the first argument begins with '-' and names nothing
    few_descriptors,   // the limit leaves no descriptor for the first open
    partner_absent,    // both pipes exist and nobody is on the far side
    read_end_missing,  // only the pipe the program writes exists, and nobody is on the far side
};

struct start_case {
    const char* name;
    bool controller;
    setup what;
    bool err_on_terminal;  // standard error is the terminal, else a pipe
};

void PrintTo(const start_case& c, std::ostream* out)
{
    *out << c.name;
}

// The program's first and second argument, in its own order.
struct start_paths {
    std::string first;
    std::string second;
    std::string command;
    std::string reply;
};

start_paths paths_for(const start_case& c, const temp_dir& dir)
{
    const std::string command = dir.file("command");
    const std::string reply = dir.file("reply");
    if (c.what == setup::partner_absent) {
        dir.fifo("command");
        dir.fifo("reply");
    }
    if (c.what == setup::read_end_missing) {
        dir.fifo(c.controller ? "command" : "reply");
    }
    start_paths paths{c.controller ? reply : command, c.controller ? command : reply, command, reply};
    if (c.what == setup::dashed_path) {
        paths.first = "--nonsense";
    }
    return paths;
}

// The program as the case starts it: its stderr on the terminal, or a descriptor limit that
// leaves the open none.
child_process start(const start_case& c, const start_paths& paths)
{
    const std::string program = c.controller ? controller_path() : simulator_path();
    return spawn_function_on_pty(c.name, [&c, &paths, &program] {
        if (c.err_on_terminal) {
            dup2(STDOUT_FILENO, STDERR_FILENO);
        }
        if (c.what == setup::few_descriptors) {
            // The loader opens each library on descriptor 3 and closes it again; the program's
            // first open then needs a fourth and a fifth.
            const rlimit four{4, 4};
            setrlimit(RLIMIT_NOFILE, &four);
        }
        execl(program.c_str(), program.c_str(), paths.first.c_str(), paths.second.c_str(), nullptr);
        _exit(127);
    });
}

std::string expected_refusal(const start_case& c, const start_paths& paths)
{
    const std::string program = c.controller ? "controller" : "simulator";
    switch (c.what) {
    case setup::nothing_made:
        return missing_pipe_refusal(paths.first, paths.command, paths.reply);
    case setup::dashed_path:
        return pipe_refusal(paths.first) + "  it does not exist; " + program +
               " takes only --help and --version as options (see " + program + " --help)\n";
    case setup::few_descriptors:
        return pipe_refusal(paths.first) + "  no file descriptor is left to open it: too many files are open\n";
    case setup::read_end_missing:
        return missing_pipe_refusal(paths.first, paths.command, paths.reply);
    case setup::partner_absent:
        break;
    }
    return "";
}

// The terminal's output processing is still on while the program waits: "\n" arrives as "\r\n".
std::string on_terminal(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        shown += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return shown;
}

// The wait line for a read end that does not exist, and the line that says how to make it.
std::string expected_wait_in_vain(const start_case& c, const start_paths& paths)
{
    const std::string said = c.controller ? "Waiting for a board to read " + paths.command + ", but the reply pipe " +
                                                paths.reply +
                                                " does not exist: a board that comes ends the controller; Ctrl-C "
                                                "ends the wait\n"
                                          : "Waiting for the controller to read " + paths.reply +
                                                ", but the command pipe " + paths.command +
                                                " does not exist: a controller that comes ends the simulator; Ctrl-C "
                                                "ends the wait\n";
    return said + missing_pipe_refusal(paths.first, paths.command, paths.reply).substr(pipe_refusal(paths.first).size());
}

std::string expected_wait_line(const start_case& c, const start_paths& paths)
{
    return c.controller ? "Waiting for a board to read " + paths.command +
                              ": start the simulator, kvo-link or the emulated board; Ctrl-C ends the wait\r\n"
                        : "Waiting for the controller to read " + paths.reply +
                              ": start the controller; Ctrl-C ends the wait\r\n";
}

struct FirstStart : ::testing::TestWithParam<start_case> {};

TEST_P(FirstStart, SaysWhatToDo)
{
    const start_case& c = GetParam();
    temp_dir dir;
    const start_paths paths = paths_for(c, dir);
    child_process child = start(c, paths);
    if (c.what == setup::read_end_missing) {
        // Said while the program waits, before any partner; on a pipe the wait is silent.
        const std::string said = c.err_on_terminal ? on_terminal(expected_wait_in_vain(c, paths)) : "";
        if (c.err_on_terminal) {
            ASSERT_TRUE(wait_for_text(child, stream::out, said, wait_line_deadline)) << child.out_text;
        } else {
            pump_for(child, 2s);
        }
        EXPECT_EQ(child.out_text, said);
        EXPECT_EQ(child.err_text, "");
        ASSERT_TRUE(child_running(child)) << "did not wait for its partner";
        // The partner comes, and the program ends with the refusal it announced.
        const scoped_fd partner(open_fifo_read(c.controller ? paths.command : paths.reply));
        ASSERT_GE(partner.fd, 0);
        ASSERT_TRUE(wait_exit(child, end_deadline));
        EXPECT_EQ(exit_code(child), 100);
        const std::string refusal = expected_refusal(c, paths);
        EXPECT_EQ(child.out_text + child.err_text, said + (c.err_on_terminal ? on_terminal(refusal) : refusal));
        return;
    }
    if (c.what != setup::partner_absent) {
        ASSERT_TRUE(wait_exit(child, end_deadline));
        EXPECT_EQ(exit_code(child), 100);
        EXPECT_EQ(child.err_text, expected_refusal(c, paths));
        EXPECT_EQ(child.out_text, "");
        EXPECT_NE(access(paths.command.c_str(), F_OK), 0) << "a pipe was made";
        return;
    }
    const std::string line = expected_wait_line(c, paths);
    if (c.err_on_terminal) {
        ASSERT_TRUE(wait_for_text(child, stream::out, line, wait_line_deadline)) << child.out_text;
    } else {
        // Longer than the second after which a terminal is told.
        pump_for(child, 2s);
        EXPECT_EQ(child.err_text, "") << "said on a pipe";
        EXPECT_EQ(child.out_text, "");
    }
    EXPECT_TRUE(child_running(child)) << "ended while waiting for its partner";
    // The partner comes: the program goes on, and the line was said once, before anything else.
    const scoped_fd partner(open_fifo_read(c.controller ? paths.command : paths.reply));
    ASSERT_GE(partner.fd, 0);
    if (c.controller) {
        ASSERT_TRUE(wait_for_text(child, stream::out, "Create thread 'Alarm' OK", end_deadline)) << child.out_text;
        EXPECT_EQ(child.out_text.find(c.err_on_terminal ? line : "Waiting"), c.err_on_terminal ? 0u : std::string::npos)
            << child.out_text;
        send_keys(child, "q");
        ASSERT_TRUE(wait_exit(child, end_deadline));
    } else {
        const scoped_fd commands(open_fifo_write(paths.command, end_deadline));
        ASSERT_GE(commands.fd, 0);
        write_bytes(commands.fd, "b");
        ASSERT_TRUE(wait_exit(child, end_deadline));
        EXPECT_EQ(child.out_text.find(line), c.err_on_terminal ? 0u : std::string::npos) << child.out_text;
    }
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(count_of(child.out_text, "Waiting for"), c.err_on_terminal ? 1u : 0u) << child.out_text;
}

const start_case start_cases[] = {
    {"ControllerNothingMade", true, setup::nothing_made, false},
    {"SimulatorNothingMade", false, setup::nothing_made, false},
    {"ControllerDashedPath", true, setup::dashed_path, false},
    {"SimulatorDashedPath", false, setup::dashed_path, false},
    {"ControllerFewDescriptors", true, setup::few_descriptors, false},
    {"SimulatorFewDescriptors", false, setup::few_descriptors, false},
    {"ControllerWaitsOnATerminal", true, setup::partner_absent, true},
    {"SimulatorWaitsOnATerminal", false, setup::partner_absent, true},
    {"ControllerWaitsSilentlyIntoAPipe", true, setup::partner_absent, false},
    {"SimulatorWaitsSilentlyIntoAPipe", false, setup::partner_absent, false},
    {"ControllerWaitsInVainOnATerminal", true, setup::read_end_missing, true},
    {"SimulatorWaitsInVainOnATerminal", false, setup::read_end_missing, true},
    {"ControllerWaitsInVainSilentlyIntoAPipe", true, setup::read_end_missing, false},
    {"SimulatorWaitsInVainSilentlyIntoAPipe", false, setup::read_end_missing, false},
};

INSTANTIATE_TEST_SUITE_P(Programs, FirstStart, ::testing::ValuesIn(start_cases),
                         [](const ::testing::TestParamInfo<start_case>& info) { return info.param.name; });

}  // namespace
