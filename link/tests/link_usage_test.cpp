// kvo-link's command line run for real: help, version and the usage errors, each answered without
// opening anything; an error with one line that names it and one that says where to look.
#include "link_test_board.h"

#include <gtest/gtest.h>

using namespace kvo_link_test;

namespace {

// A bound for a program that hangs, not a time it is expected to take.
constexpr auto end_deadline = 10s;

struct usage_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // the start of stdout
    const char* err;  // the whole of stderr
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// usage_case; without it a failing row would be printed as raw bytes.
void PrintTo(const usage_case& c, std::ostream* out)
{
    *out << c.name;
}

// Compared in full by the help text test below, while the help rows of the table pin only the
// first words. A new option in the synopsis has to be added here.
const std::string usage_start =
    "Usage: kvo-link [--baud N] [--trace FILE] [--vcd FILE] DEVICE [COMMAND_PIPE [REPLY_PIPE]]\n";

class LinkUsage : public ::testing::TestWithParam<usage_case> {};

// No board or pipe is made for these rows. Since stderr is compared whole, an extra line about a
// device or a pipe fails the row.
TEST_P(LinkUsage, AnswersWithoutOpeningAnything)
{
    const usage_case& c = GetParam();
    child_process link = spawn_with_pipes(link_program(), c.args);
    ASSERT_TRUE(wait_exit(link, end_deadline));
    EXPECT_EQ(exit_code(link), c.status);
    // rfind with position 0 can match only at the very start, so this is a prefix test: 0 when
    // stdout begins with the text, npos otherwise.
    EXPECT_EQ(link.out_text.rfind(c.out, 0), 0u) << link.out_text;
    // An empty prefix matches whatever was printed, so the rows that expect no output need this
    // second check.
    if (c.out[0] == '\0') {
        EXPECT_EQ(link.out_text, "");
    }
    EXPECT_EQ(link.err_text, c.err);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores. The two -b rows differ on purpose: a bad value is reported under --baud, a
// missing one under the spelling that was given.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkUsage,
    ::testing::Values(usage_case{"help", {"--help"}, 0, "Usage: kvo-link", ""},
                      usage_case{"help_short", {"-h"}, 0, "Usage: kvo-link", ""},
                      usage_case{"version", {"--version"}, 0, "kvo-link 1.0.0\n", ""},
                      usage_case{"no_device", {}, 2, "", "kvo-link: missing DEVICE\nTry 'kvo-link --help'.\n"},
                      usage_case{"unknown_option",
                                 {"--bogus", "/dev/ttyACM0"},
                                 2,
                                 "",
                                 "kvo-link: unknown option '--bogus'\nTry 'kvo-link --help'.\n"},
                      usage_case{"missing_value",
                                 {"/dev/ttyACM0", "--trace"},
                                 2,
                                 "",
                                 "kvo-link: --trace needs a value\nTry 'kvo-link --help'.\n"},
                      usage_case{"help_not_alone",
                                 {"--help", "/dev/ttyACM0"},
                                 2,
                                 "",
                                 "kvo-link: --help stands alone\nTry 'kvo-link --help'.\n"},
                      usage_case{"too_many_arguments",
                                 {"/dev/ttyACM0", "c", "r", "x"},
                                 2,
                                 "",
                                 "kvo-link: too many arguments: 'x'\nTry 'kvo-link --help'.\n"},
                      usage_case{"bad_baud",
                                 {"--baud", "12345", "/dev/ttyACM0"},
                                 2,
                                 "",
                                 "kvo-link: --baud 12345: not a standard serial speed (such as 9600, 115200 or "
                                 "921600)\nTry 'kvo-link --help'.\n"},
                      usage_case{"bad_baud_letter",
                                 {"-b", "12345", "/dev/ttyACM0"},
                                 2,
                                 "",
                                 "kvo-link: --baud 12345: not a standard serial speed (such as 9600, 115200 or "
                                 "921600)\nTry 'kvo-link --help'.\n"},
                      usage_case{"baud_letter_without_value",
                                 {"/dev/ttyACM0", "-b"},
                                 2,
                                 "",
                                 "kvo-link: -b needs a value\nTry 'kvo-link --help'.\n"}),
    [](const ::testing::TestParamInfo<usage_case>& info) { return info.param.name; });

TEST(LinkUsageText, NamesTheDeviceAndBothPipesInOrderWithTheirDefaults)
{
    child_process link = spawn_with_pipes(link_program(), {"--help"});
    ASSERT_TRUE(wait_exit(link, end_deadline));
    const std::string& text = link.out_text;
    EXPECT_EQ(text.rfind(usage_start, 0), 0u) << text;
    // The newline and two spaces tie each search to the entry in the list; the bare names already
    // occur in the synopsis line.
    const std::size_t device = text.find("\n  DEVICE ");
    const std::size_t command = text.find("\n  COMMAND_PIPE ");
    const std::size_t reply = text.find("\n  REPLY_PIPE ");
    // These must stop the test: npos is the largest size_t, so a missing entry on the right of
    // EXPECT_LT would pass as "later".
    ASSERT_NE(device, std::string::npos) << text;
    ASSERT_NE(command, std::string::npos) << text;
    ASSERT_NE(reply, std::string::npos) << text;
    EXPECT_LT(device, command);
    EXPECT_LT(command, reply);
    // Searched from the COMMAND_PIPE entry onwards, while the next check wants the first mention
    // before REPLY_PIPE. For a default printed once, the two together place it in the command's
    // own entry.
    EXPECT_NE(text.find("(default /tmp/kvoa-hw9.in)", command), std::string::npos) << text;
    EXPECT_LT(text.find("(default /tmp/kvoa-hw9.in)"), reply);
    EXPECT_NE(text.find("(default /tmp/kvoa-hw9.out)", reply), std::string::npos) << text;
}

TEST(LinkBadBaud, LeavesTheDeviceAlone)
{
    // Used for its directory, FIFOs and board only: start is not called, and the child below is a
    // separate one.
    link_run run;
    run.board = plug_pty_board();
    const termios before = terminal_settings(run.board.slave.fd);
    // The paths are all real, so the speed is the one thing wrong. 115201 is one off a standard
    // speed, which shows that the value is not rounded to the nearest.
    child_process link =
        spawn_with_pipes(link_program(), {"--baud", "115201", run.board.slave_path, run.command, run.reply});
    ASSERT_TRUE(wait_exit(link, end_deadline));
    EXPECT_EQ(exit_code(link), 2);
    EXPECT_EQ(link.err_text,
              "kvo-link: --baud 115201: not a standard serial speed (such as 9600, 115200 or 921600)\n"
              "Try 'kvo-link --help'.\n");
    // Read through the test's own slave descriptor, which shows the same terminal the link was
    // given; a line set before the speed was checked would differ here.
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(run.board.slave.fd)), "");
}

}  // namespace
