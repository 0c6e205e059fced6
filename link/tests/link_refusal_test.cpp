// What kvo-link refuses, and how: a device that is no terminal, or a terminal it must not take
// (its own, somebody's session, another user's, one another program holds), a record file that
// is a planted symbolic link (status 2), and pipes it cannot open or refuses (status 100, as the simulator).
// A refused device is left as it was. Files of another user are made with chown, which needs
// root; elsewhere those cases are skipped.
#include "link_test_board.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
    // either way the link would set the user's terminal raw. It is its own session's terminal.
    const struct {
        const char* name;
        const char* device;
        bool by_name;
    } table[] = {{"by name", "\"$(tty)\"", true}, {"/dev/tty", "/dev/tty", false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const std::string script = std::string("exec \"$0\" ") + row.device + " \"$1\" \"$2\"";
        child_process link = spawn_on_pty("/bin/sh", {"-c", script, link_program(), command, reply});
        const termios before = terminal_settings(link.terminal_slave.fd);
        char name[256];
        ASSERT_EQ(ttyname_r(link.terminal_slave.fd, name, sizeof name), 0);
        ASSERT_TRUE(wait_exit(link, end_deadline)) << "kvo-link took its own terminal";
        EXPECT_EQ(exit_code(link), 2);
        EXPECT_EQ(link.err_text, std::string("kvo-link: ") + (row.by_name ? name : row.device) +
                                     " is the terminal of a running session (process " + std::to_string(link.pid) +
                                     "), not a board\n");
        EXPECT_EQ(terminal_settings_difference(before, terminal_settings(link.terminal_slave.fd)), "");
    }
}

struct untaken_case {
    const char* name;
    untaken kind;
};

void PrintTo(const untaken_case& c, std::ostream* out)
{
    *out << c.name;
}

class LinkUntakenDevice : public ::testing::TestWithParam<untaken_case> {};

TEST_P(LinkUntakenDevice, IsRefusedAtTheStartWithStatus2AndLeftAsItWas)
{
    const untaken kind = GetParam().kind;
    if (untaken_needs_root(kind) && geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const untaken_device device = make_untaken(kind, dir);
    const termios before = terminal_settings(device.slave_fd);
    // Nobody plays the controller: a link that took the device would wait in the reply pipe's
    // open and never end.
    child_process link = spawn_with_pipes(link_program(), {device.path, command, reply});
    ASSERT_TRUE(wait_exit(link, end_deadline)) << "kvo-link took " << device.path;
    EXPECT_EQ(exit_code(link), 2);
    EXPECT_EQ(link.err_text, "kvo-link: " + refusal_text(device, kind, device.path) + "\n");
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(device.slave_fd)), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkUntakenDevice,
                         ::testing::Values(untaken_case{"session_terminal", untaken::session_terminal},
                                           untaken_case{"foreign_terminal", untaken::foreign_terminal},
                                           untaken_case{"foreign_link", untaken::foreign_link},
                                           untaken_case{"held", untaken::held}),
                         [](const ::testing::TestParamInfo<untaken_case>& info) { return info.param.name; });

// A holder that names itself with a terminal's controls (clear the screen, hide the text) is
// named by either program with those bytes escaped, as the reports show them: no terminal takes
// them.
TEST(LinkUntakenDeviceHeld, AHoldersOwnNameIsShownEscapedByEitherProgram)
{
    temp_dir dir;
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    pty_board board = plug_pty_board();
    const child_process holder = hold_device(board.slave_path, "\x1b[2J\x1b[8m");
    const std::string said = "cannot use " + board.slave_path + ": held by \\x1b[2J\\x1b[8m (pid " +
                             std::to_string(holder.pid) + ")";
    child_process link = spawn_with_pipes(link_program(), {board.slave_path, command, reply});
    ASSERT_TRUE(wait_exit(link, end_deadline)) << link.err_text;
    EXPECT_EQ(exit_code(link), 2);
    EXPECT_EQ(link.err_text, "kvo-link: " + said + "\n");
    child_process check = spawn_with_pipes(KVO_CHECK_PATH, {"--quick", "--device", board.slave_path});
    // kvo-check waits for the device to be free, and is stopped in the wait.
    ASSERT_TRUE(wait_for_text(check, stream::err, "held by", end_deadline)) << check.err_text;
    ASSERT_TRUE(end_by_signal(check, SIGTERM, end_deadline)) << check.err_text;
    EXPECT_NE(check.err_text.find("kvo-check: " + said), std::string::npos) << check.err_text;
    for (const std::string& text : {link.err_text, check.err_text}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a control byte reached the terminal";
    }
}

// One link per line: a second program given the device of a running link, a second link or a
// controller, is refused, and the line keeps the running link's settings after it has ended (the
// second link never saved nor put back settings of its own).
TEST(LinkOneLinkPerLine, ASecondProgramOnTheDeviceIsRefusedAndTheLineKeepsItsSettings)
{
    link_run run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    const termios set = terminal_settings(run.board.slave.fd);
    int exclusive = 0;
    ASSERT_EQ(ioctl(run.board.slave.fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the link holds the line without TIOCEXCL";
    temp_dir other;
    const std::string other_command = other.fifo("command");
    const std::string other_reply = other.fifo("reply");
    const scoped_fd other_command_in(open_fifo_read(other_command));  // so that a controller's open returns
    const struct {
        const char* name;
        bool controller;
        int status;
        std::string said;
    } table[] = {
        {"a second link", false, 2,
         "kvo-link: cannot use " + run.device + ": held by kvo-link (pid " + std::to_string(run.link.pid) + ")\n"},
        {"a controller reading the device", true, 100, "Cannot open named pipe port " + run.device + "\n"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        child_process second = row.controller
                                   ? spawn_on_pty(controller_path(), {run.device, other_command})
                                   : spawn_with_pipes(link_program(), {run.device, other_command, other_reply});
        ASSERT_TRUE(wait_exit(second, end_deadline)) << "it took the line: " << second.err_text;
        EXPECT_EQ(exit_code(second), row.status);
        EXPECT_EQ(second.err_text.rfind(row.said, 0), 0u) << second.err_text;
        if (row.controller) {
            EXPECT_NE(second.err_text.find("another program holds it"), std::string::npos) << second.err_text;
        }
        EXPECT_EQ(terminal_settings_difference(set, terminal_settings(run.board.slave.fd)), "");
        EXPECT_EQ(run.to_board("h"), "h");
        EXPECT_EQ(run.from_board("a"), "a");
    }
    EXPECT_TRUE(run.stop()) << run.link.err_text;
    // Left set, the exclusive use would keep the next program out while the test holds the line.
    ASSERT_EQ(ioctl(run.board.slave.fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the link left the line exclusive";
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
