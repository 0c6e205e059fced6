// What kvo-link refuses, and how: a device that is no terminal or is its own, a record file that
// is a planted symbolic link (status 2), and pipes it cannot open or refuses (status 100, as the
// simulator). A refused device is left as it was.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvo_link_test;

namespace {

constexpr auto end_deadline = 10s;

enum class not_tty { regular_file, fifo, directory, null_device };

struct device_case {
    const char* name;
    not_tty kind;
};

class LinkNotATerminal : public ::testing::TestWithParam<device_case> {};

TEST_P(LinkNotATerminal, IsRefusedWithStatus2BeforeAnyPipeIsOpened)
{
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    std::string device = dir.file("device");
    const std::string content = "not a board\n";
    switch (GetParam().kind) {
    case not_tty::regular_file:
        std::ofstream(device) << content;
        break;
    case not_tty::fifo:
        device = dir.fifo("device");
        break;
    case not_tty::directory:
        mkdir(device.c_str(), 0700);
        break;
    case not_tty::null_device:
        device = "/dev/null";
        break;
    }
    // Nobody plays the controller: a link that went on to the pipes would wait in the reply
    // pipe's open and never end.
    child_process link = spawn_with_pipes(link_program(), {device, command, reply});
    ASSERT_TRUE(wait_exit(link, end_deadline)) << "kvo-link did not refuse " << device;
    EXPECT_EQ(exit_code(link), 2);
    EXPECT_EQ(link.err_text, "kvo-link: " + device + " is not a terminal device\n");
    if (GetParam().kind == not_tty::regular_file) {
        EXPECT_EQ(file_text(device), content);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkNotATerminal,
                         ::testing::Values(device_case{"regular_file", not_tty::regular_file},
                                           device_case{"fifo", not_tty::fifo},
                                           device_case{"directory", not_tty::directory},
                                           device_case{"null_device", not_tty::null_device}),
                         [](const ::testing::TestParamInfo<device_case>& info) { return info.param.name; });

TEST(LinkOwnTerminal, IsRefusedAndKeepsItsSettings)
{
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    // The terminal kvo-link runs in, by its own name (found by tty(1) in it) and as /dev/tty:
    // either way the link would set the user's terminal raw.
    const struct {
        const char* name;
        const char* device;
        const char* shown;
    } table[] = {{"by name", "\"$(tty)\"", "/dev/pts/"}, {"/dev/tty", "/dev/tty", "/dev/tty"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const std::string script = std::string("exec \"$0\" ") + row.device + " \"$1\" \"$2\"";
        child_process link = spawn_on_pty("/bin/sh", {"-c", script, link_program(), command, reply});
        const termios before = terminal_settings(link.terminal_slave.fd);
        ASSERT_TRUE(wait_exit(link, end_deadline)) << "kvo-link took its own terminal";
        EXPECT_EQ(exit_code(link), 2);
        EXPECT_EQ(link.err_text.rfind(std::string("kvo-link: ") + row.shown, 0), 0u) << link.err_text;
        EXPECT_NE(link.err_text.find(" is the terminal kvo-link runs in\n"), std::string::npos) << link.err_text;
        EXPECT_EQ(terminal_settings_difference(before, terminal_settings(link.terminal_slave.fd)), "");
    }
}

struct missing_case {
    const char* name;
    bool command_exists;
    bool reply_exists;
    bool report_command;
};

class LinkMissingPipe : public ::testing::TestWithParam<missing_case> {};

TEST_P(LinkMissingPipe, IsReportedAsTheSimulatorDoesAndTheLineIsRestored)
{
    const missing_case& c = GetParam();
    temp_dir dir;
    const std::string command = c.command_exists ? dir.fifo("command") : dir.file("command");
    const std::string reply = c.reply_exists ? dir.fifo("reply") : dir.file("reply");
    pty_board board = plug_pty_board();
    const termios before = terminal_settings(board.slave.fd);
    // A controller's read end, so that the link's open of an existing reply pipe returns.
    scoped_fd reply_in;
    if (c.reply_exists) {
        reply_in = scoped_fd(open_fifo_read(reply));
    }
    child_process link = spawn_with_pipes(link_program(), {board.slave_path, command, reply});
    ASSERT_TRUE(wait_exit(link, end_deadline)) << link.err_text;
    EXPECT_EQ(exit_code(link), 100);
    EXPECT_NE(link.err_text.find("Cannot open named pipe port " + (c.report_command ? command : reply) + "\n"),
              std::string::npos)
        << link.err_text;
    EXPECT_EQ(access(command.c_str(), F_OK) == 0, c.command_exists) << "a pipe was created";
    EXPECT_EQ(access(reply.c_str(), F_OK) == 0, c.reply_exists) << "a pipe was created";
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(board.slave.fd)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkMissingPipe,
                         ::testing::Values(missing_case{"reply_missing", true, false, false},
                                           missing_case{"command_missing", false, true, true},
                                           missing_case{"both_missing", false, false, true}),
                         [](const ::testing::TestParamInfo<missing_case>& info) { return info.param.name; });

// A pipe the link refuses, and no controller ever comes: the refusal comes before the wait for
// one. A command or reply pipe that others may open (mkfifo under umask 022), and a command pipe
// whose lock another board holds (here the test, as a board that waits for its controller does).
struct alone_case {
    const char* name;
    mode_t command_mode;
    mode_t reply_mode;
    bool command_held;
    bool report_command;
    const char* reason;
};

constexpr const char* open_to_others = "  other users may read or write it; make it private with chmod 600\n";
constexpr const char* held = "  another program holds it: one controller and one board per pair of pipes";

void PrintTo(const alone_case& c, std::ostream* out)
{
    *out << c.name;
}

class LinkRefusedPipeAlone : public ::testing::TestWithParam<alone_case> {};

TEST_P(LinkRefusedPipeAlone, IsReportedWithoutWaitingForAController)
{
    const alone_case& c = GetParam();
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    ASSERT_EQ(chmod(command.c_str(), c.command_mode), 0);
    ASSERT_EQ(chmod(reply.c_str(), c.reply_mode), 0);
    scoped_fd holder;
    if (c.command_held) {
        holder = scoped_fd(open(command.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_EQ(flock(holder.fd, LOCK_EX | LOCK_NB), 0);
    }
    pty_board board = plug_pty_board();
    const termios before = terminal_settings(board.slave.fd);
    child_process link = spawn_with_pipes(link_program(), {board.slave_path, command, reply});
    // Far more than a refusal takes; a link that waits for a controller ends only on a signal.
    ASSERT_TRUE(wait_exit(link, 5s)) << "kvo-link waited for a controller on a pipe it refuses";
    EXPECT_EQ(exit_code(link), 100) << link.err_text;
    EXPECT_NE(
        link.err_text.find("Cannot open named pipe port " + (c.report_command ? command : reply) + "\n" + c.reason),
        std::string::npos)
        << link.err_text;
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(board.slave.fd)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRefusedPipeAlone,
                         ::testing::Values(alone_case{"reply_loose", 0600, 0644, false, false, open_to_others},
                                           alone_case{"command_loose", 0644, 0600, false, true, open_to_others},
                                           alone_case{"both_loose", 0644, 0644, false, true, open_to_others},
                                           alone_case{"command_held", 0600, 0600, true, true, held}),
                         [](const ::testing::TestParamInfo<alone_case>& info) { return info.param.name; });

TEST(LinkRecordFile, APlantedSymbolicLinkIsRefusedAndItsTargetLeftAlone)
{
    for (const char* option : {"--trace", "--vcd"}) {
        SCOPED_TRACE(option);
        link_run run;
        run.board = plug_pty_board();
        const std::string target = run.dir.file("precious");
        const std::string planted = run.dir.file("record");
        std::ofstream(target) << "precious\n";
        ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
        child_process link =
            spawn_with_pipes(link_program(), {option, planted, run.board.slave_path, run.command, run.reply});
        ASSERT_TRUE(wait_exit(link, end_deadline));
        EXPECT_EQ(exit_code(link), 2);
        EXPECT_EQ(link.err_text, "kvo-link: cannot make " + planted + ": Too many levels of symbolic links\n");
        EXPECT_EQ(file_text(target), "precious\n");
    }
}

}  // namespace

// One board per command pipe: a simulator, or a second link, started on the pipes a running link
// serves is refused as a second simulator is, and the running link goes on as if nothing came.
TEST(LinkSecondBoard, OnItsCommandPipeIsRefusedAndTheLinkGoesOn)
{
    link_run run;
    run.start();
    pty_board other_board = plug_pty_board();
    const std::vector<std::pair<std::string, std::vector<std::string>>> second_boards{
        {simulator_path(), {run.command, run.reply}},
        {link_program(), {other_board.slave_path, run.command, run.reply}},
    };
    for (const auto& [program, arguments] : second_boards) {
        child_process second = spawn_with_pipes(program, arguments);
        ASSERT_TRUE(wait_exit(second, end_deadline)) << program << ": " << second.err_text;
        EXPECT_EQ(exit_code(second), 100) << program;
        EXPECT_NE(second.err_text.find("Cannot open named pipe port " + run.command + "\n"), std::string::npos)
            << program << ": " << second.err_text;
        EXPECT_NE(second.err_text.find("another program holds it"), std::string::npos) << second.err_text;
        EXPECT_EQ(run.to_board("h"), "h") << "after " << program;
        EXPECT_EQ(run.from_board("h"), "h") << "after " << program;
    }
    EXPECT_TRUE(run.stop()) << run.link.err_text;
}
