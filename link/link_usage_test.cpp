// kvo-link's command line run for real: help, version and the errors that print the usage, each
// answered without opening anything.
#include "link_test_board.h"

#include <gtest/gtest.h>

using namespace kvo_link_test;

namespace {

constexpr auto end_deadline = 10s;

struct usage_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // the start of stdout
    const char* err;  // the start of stderr
    // False for a bad --baud value, which gets its message alone; a missing DEVICE or an unknown
    // option gets the usage after the message.
    bool usage_on_stderr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// usage_case; a failure then names the case instead of dumping the struct's bytes.
void PrintTo(const usage_case& c, std::ostream* out)
{
    *out << c.name;
}

// Must match the first line of print_link_usage to the letter, newline included.
const std::string usage_start =
    "Usage: kvo-link [--baud N] [--trace FILE] [--vcd FILE] DEVICE [COMMAND_PIPE [REPLY_PIPE]]\n";

class LinkUsage : public ::testing::TestWithParam<usage_case> {};

TEST_P(LinkUsage, AnswersWithoutOpeningAnything)
{
    const usage_case& c = GetParam();
    child_process link = spawn_with_pipes(link_program(), c.args);
    ASSERT_TRUE(wait_exit(link, end_deadline));
    EXPECT_EQ(exit_code(link), c.status);
    // rfind from position 0 can match only at the start, so 0 means "begins with" and what follows
    // the prefix is not compared.
    EXPECT_EQ(link.out_text.rfind(c.out, 0), 0u) << link.out_text;
    EXPECT_EQ(link.err_text.rfind(c.err, 0), 0u) << link.err_text;
    // Checks both ways: a usage text that appears where the case has false fails too.
    EXPECT_EQ(link.err_text.find(usage_start) != std::string::npos, c.usage_on_stderr) << link.err_text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkUsage,
    ::testing::Values(usage_case{"help", {"--help"}, 0, "Usage: kvo-link", "", false},
                      usage_case{"help_short", {"-h"}, 0, "Usage: kvo-link", "", false},
                      usage_case{"version", {"--version"}, 0, "kvo-link 1.0.0\n", "", false},
                      usage_case{"no_device", {}, 2, "", "kvo-link: missing DEVICE\nUsage: kvo-link", true},
                      usage_case{"unknown_option",
                                 {"--bogus", "/dev/ttyACM0"},
                                 2,
                                 "",
                                 "kvo-link: unknown option '--bogus'\nUsage: kvo-link",
                                 true},
                      usage_case{"bad_baud",
                                 {"--baud", "12345", "/dev/ttyACM0"},
                                 2,
                                 "",
                                 "kvo-link: --baud 12345: not a standard serial speed",
                                 false}),
    [](const ::testing::TestParamInfo<usage_case>& info) { return info.param.name; });

TEST(LinkUsageText, NamesTheDeviceAndBothPipesInOrderWithTheirDefaults)
{
    child_process link = spawn_with_pipes(link_program(), {"--help"});
    ASSERT_TRUE(wait_exit(link, end_deadline));
    const std::string& text = link.out_text;
    EXPECT_EQ(text.rfind(usage_start, 0), 0u) << text;
    // The newline and two spaces tie the match to the entry's own line; a bare DEVICE would be
    // found earlier, in the usage line.
    const std::size_t device = text.find("\n  DEVICE ");
    const std::size_t command = text.find("\n  COMMAND_PIPE ");
    const std::size_t reply = text.find("\n  REPLY_PIPE ");
    // Fatal, because these positions are compared and used as search starts below.
    ASSERT_NE(device, std::string::npos) << text;
    ASSERT_NE(command, std::string::npos) << text;
    ASSERT_NE(reply, std::string::npos) << text;
    EXPECT_LT(device, command);
    EXPECT_LT(command, reply);
    // This default must come after COMMAND_PIPE and, by the next check, before REPLY_PIPE, so it
    // stands in its own entry; swapped arguments would fail here.
    EXPECT_NE(text.find("(default /tmp/kvoa-hw9.in)", command), std::string::npos) << text;
    EXPECT_LT(text.find("(default /tmp/kvoa-hw9.in)"), reply);
    EXPECT_NE(text.find("(default /tmp/kvoa-hw9.out)", reply), std::string::npos) << text;
}

TEST(LinkBadBaud, LeavesTheDeviceAlone)
{
    // start() is not called, so no controller reads the reply pipe: a link that accepted the speed
    // would wait and miss the deadline.
    link_run run;
    run.board = plug_pty_board();
    const termios before = terminal_settings(run.board.slave.fd);
    child_process link =
        spawn_with_pipes(link_program(), {"--baud", "115201", run.board.slave_path, run.command, run.reply});
    ASSERT_TRUE(wait_exit(link, end_deadline));
    EXPECT_EQ(exit_code(link), 2);
    // The whole of standard error is compared, so a usage text after the message would fail.
    // 115201 is one above the default, so rounding to the nearest speed would show.
    EXPECT_EQ(link.err_text, "kvo-link: --baud 115201: not a standard serial speed (such as 9600, 115200 or 921600)\n");
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
}

}  // namespace
