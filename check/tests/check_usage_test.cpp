// kvo-check's command line run for real: help, version and the usage errors, each answered before
// anything is opened; an error with one line that names it and one that says where to look.

#include "check_e2e_support.h"

#include <gtest/gtest.h>

using namespace check_test;

namespace {

struct usage_case {
    // Also the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // the start of stdout; "" for none at all
    const char* err;  // the whole of stderr
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// usage_case. Without it a failure would show the parameter as raw bytes.
void PrintTo(const usage_case& c, std::ostream* out)
{
    *out << c.name;
}

class CheckUsage : public ::testing::TestWithParam<usage_case> {};

TEST_P(CheckUsage, AnswersBeforeOpeningAnything)
{
    const usage_case& c = GetParam();
    child_process check = spawn_with_pipes(check_program, c.args);
    ASSERT_TRUE(finish(check, 10s)) << check.err_text;
    EXPECT_EQ(exit_code(check), c.status) << check.err_text;
    // A prefix test: the help case gives only the first line of the text and leaves the rest free.
    EXPECT_EQ(check.out_text.rfind(c.out, 0), 0u) << check.out_text;
    // Every string starts with the empty prefix, so the check above proves nothing when out is "".
    // Those cases need this comparison to show that stdout stayed empty.
    if (c.out[0] == '\0') {
        EXPECT_EQ(check.out_text, "") << "no report before anything ran";
    }
    EXPECT_EQ(check.err_text, c.err);
}

// Several cases sit just beside a valid input: --qu begins --quick, 9601 is one off 9600, and 100
// is the first tolerance out of range. As numbers 0x10 would be 16 and 5e1 would be 50, both
// within range, so they are refused for their notation. A bad value given as -b9601 is reported
// under --baud, while a missing one is reported under -b as typed.
const usage_case usage_cases[] = {
    {"help", {"--help"}, 0, "Usage: kvo-check [OPTION...] [--pipes] [COMMAND_PIPE [REPLY_PIPE]]\n", ""},
    {"help_short", {"-h"}, 0, "Usage: kvo-check ", ""},
    {"version", {"--version"}, 0, "kvo-check 1.0.0\n", ""},
    {"unknown_option", {"--bogus"}, 2, "", "kvo-check: unknown option '--bogus'\nTry 'kvo-check --help'.\n"},
    {"abbreviation", {"--qu"}, 2, "", "kvo-check: unknown option '--qu'\nTry 'kvo-check --help'.\n"},
    {"missing_value", {"--quick", "--junit"}, 2, "", "kvo-check: --junit needs a value\nTry 'kvo-check --help'.\n"},
    {"version_not_alone", {"--quick", "--version"}, 2, "",
     "kvo-check: --version stands alone\nTry 'kvo-check --help'.\n"},
    {"too_many_arguments", {"a", "b", "c"}, 2, "", "kvo-check: too many arguments: 'c'\nTry 'kvo-check --help'.\n"},
    {"bad_baud", {"--device", "/dev/ttyACM0", "--baud", "9601"}, 2, "",
     "kvo-check: --baud 9601: not a standard serial speed (such as 9600, 115200 or 921600)\n"
     "Try 'kvo-check --help'.\n"},
    {"bad_baud_letter", {"--device", "/dev/ttyACM0", "-b9601"}, 2, "",
     "kvo-check: --baud 9601: not a standard serial speed (such as 9600, 115200 or 921600)\n"
     "Try 'kvo-check --help'.\n"},
    {"baud_letter_without_value", {"--device", "/dev/ttyACM0", "-b"}, 2, "",
     "kvo-check: -b needs a value\nTry 'kvo-check --help'.\n"},
    {"bad_tolerance", {"--tolerance=100"}, 2, "",
     "kvo-check: --tolerance 100: not a percentage in plain decimal, at least 0.01 and below 100\n"
     "Try 'kvo-check --help'.\n"},
    {"hex_tolerance", {"--tolerance", "0x10"}, 2, "",
     "kvo-check: --tolerance 0x10: not a percentage in plain decimal, at least 0.01 and below 100\n"
     "Try 'kvo-check --help'.\n"},
    {"exponent_tolerance", {"--tolerance=5e1"}, 2, "",
     "kvo-check: --tolerance 5e1: not a percentage in plain decimal, at least 0.01 and below 100\n"
     "Try 'kvo-check --help'.\n"},
    {"tiny_tolerance", {"--tolerance=1e-300"}, 2, "",
     "kvo-check: --tolerance 1e-300: not a percentage in plain decimal, at least 0.01 and below 100\n"
     "Try 'kvo-check --help'.\n"},
    {"device_with_pipes", {"--device", "/dev/ttyACM0", "cmd"}, 2, "",
     "kvo-check: --device drives the board itself: no pipes with it\nTry 'kvo-check --help'.\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckUsage, ::testing::ValuesIn(usage_cases),
                         [](const ::testing::TestParamInfo<usage_case>& info) { return info.param.name; });

}  // namespace
