// The command line, case by case: what each argument list asks for and what it fills in.
#include "link_options.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs parse_link_options over argument lists and checks the request it returns, the message it
// leaves and the record it fills. Most cases are rows of one table, each an options_case that a
// parameterized test turns into an argv and compares field by field. The separate tests cover what
// a row cannot hold: two parses into one record, and a trace and a waveform that reach one file.
// Those last need real files in a temporary directory, and one of them points standard error at
// such a file while the parse runs.
struct options_case {
    // Becomes the last part of the test's name, so GoogleTest needs it unique in the table and
    // made of letters, digits and underscores only.
    const char* name;
    std::vector<const char*> args;  // after the program's name
    command_request request;
    // From here to vcd, the columns are compared only when request is run. Rows for help, version
    // and usage errors hold nulls and the default speed as fillers.
    const char* device;
    const char* command_pipe;
    const char* reply_pipe;
    unsigned baud;
    speed_t speed;
    const char* trace;
    const char* vcd;
    // Looked for anywhere in the message, so a row may give just its telling part, as "--baud
    // fast:" does.
    const char* problem;  // part of the message, for errors
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// options_case. Without it a failing row would be printed as raw bytes.
void PrintTo(const options_case& c, std::ostream* out)
{
    *out << c.name;
}

// The default pipes are spelled out here, not taken from default_command_pipe and
// default_reply_pipe, so a changed default fails the rows that leave a pipe out.
constexpr const char* in = "/tmp/kvoa-hw9.in";
constexpr const char* out = "/tmp/kvoa-hw9.out";
constexpr const char* acm = "/dev/ttyACM0";
constexpr auto run = command_request::run;
constexpr auto usage = command_request::usage_error;

// One row a case, in columns: easier to read than what a formatter makes of it.
// clang-format off
const options_case cases[] = {
    {"defaults", {acm}, run, acm, in, out, 115200, B115200, nullptr, nullptr, ""},
    {"command_pipe", {acm, "c"}, run, acm, "c", out, 115200, B115200, nullptr, nullptr, ""},
    {"both_pipes", {acm, "c", "r"}, run, acm, "c", "r", 115200, B115200, nullptr, nullptr, ""},
    {"baud_9600", {"--baud", "9600", acm}, run, acm, in, out, 9600, B9600, nullptr, nullptr, ""},
    {"baud_equals", {"--baud=921600", acm}, run, acm, in, out, 921600, B921600, nullptr, nullptr, ""},
    {"baud_lowest", {"--baud", "50", acm}, run, acm, in, out, 50, B50, nullptr, nullptr, ""},
    {"baud_highest", {"--baud", "4000000", acm}, run, acm, in, out, 4000000, B4000000, nullptr, nullptr, ""},
    {"baud_last_wins", {"--baud", "9600", "--baud", "57600", acm}, run, acm, in, out, 57600, B57600, nullptr,
     nullptr, ""},
    {"trace_stderr", {"--trace", "-", acm}, run, acm, in, out, 115200, B115200, "-", nullptr, ""},
    {"trace_and_vcd", {"--trace=t.log", "--vcd", "w.vcd", acm}, run, acm, in, out, 115200, B115200, "t.log",
     "w.vcd", ""},
    {"options_after_paths", {acm, "c", "--vcd", "w.vcd", "r"}, run, acm, "c", "r", 115200, B115200, nullptr,
     "w.vcd", ""},
    {"double_dash", {"--", "-odd", "--baud"}, run, "-odd", "--baud", out, 115200, B115200, nullptr, nullptr, ""},
    {"help", {"--help"}, command_request::help, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr, ""},
    {"help_short", {"-h"}, command_request::help, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr, ""},
    {"version", {"--version"}, command_request::version, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     ""},
    {"help_not_alone", {"--help", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--help stands alone"},
    {"version_not_alone", {acm, "--version"}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--version stands alone"},
    {"no_arguments", {}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr, "missing DEVICE"},
    {"options_only", {"--trace", "t"}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "missing DEVICE"},
    {"empty_device", {""}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr, "DEVICE is empty"},
    {"unknown_long", {"--speed", "9600", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "unknown option '--speed'"},
    {"unknown_short", {"-t", "t.log", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "unknown option '-t'"},
    {"baud_letter", {"-b", "9600", acm}, run, acm, in, out, 9600, B9600, nullptr, nullptr, ""},
    {"baud_letter_attached", {acm, "-b57600"}, run, acm, in, out, 57600, B57600, nullptr, nullptr, ""},
    {"baud_letter_then_whole_name", {"-b", "9600", "--baud", "57600", acm}, run, acm, in, out, 57600, B57600,
     nullptr, nullptr, ""},
    {"prefix_of_option", {"--bau", "9600", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr,
     nullptr, "unknown option '--bau'"},
    {"baud_without_value", {acm, "--baud"}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--baud needs a value"},
    // A name is taken whole, never cut short or joined with more letters, and the first fault in
    // the order given is the one said.
    {"abbreviation_without_value", {acm, "--tr"}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "unknown option '--tr'"},
    {"ambiguous_prefix", {"--v", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "unknown option '--v'"},
    {"letters_after_h", {"-hx", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "unknown option '-hx'"},
    {"help_with_value", {"--help=x", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "unknown option '--help=x'"},
    {"first_fault_wins", {acm, "c", "r", "x", "--bogus"}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr,
     nullptr, "too many arguments: 'x'"},
    {"double_dash_as_value", {"--trace", "--", acm}, run, acm, in, out, 115200, B115200, "--", nullptr, ""},
    {"trace_empty", {"--trace=", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--trace needs a file name"},
    {"too_many_paths", {acm, "c", "r", "x"}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "too many arguments: 'x'"},
    {"baud_not_standard", {"--baud", "12345", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr,
     nullptr, "--baud 12345: not a standard serial speed"},
    {"baud_empty", {"--baud=", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--baud : not a standard"},
    {"baud_word", {"--baud", "fast", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--baud fast:"},
    {"baud_negative", {"--baud", "-9600", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr,
     nullptr, "--baud -9600:"},
    {"baud_plus", {"--baud", "+9600", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--baud +9600:"},
    {"baud_blank", {"--baud", " 9600", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--baud  9600:"},
    {"baud_suffix", {"--baud", "9600x", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr,
     nullptr, "--baud 9600x:"},
    {"baud_zero", {"--baud", "0", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr, nullptr,
     "--baud 0:"},
    // 2^32 + 9600 would be 9600 after a wrap.
    {"baud_wraps", {"--baud", "4294976896", acm}, usage, nullptr, nullptr, nullptr, 115200, B115200, nullptr,
     nullptr, "--baud 4294976896:"},
};
// clang-format on

class LinkOptions : public ::testing::TestWithParam<options_case> {};

TEST_P(LinkOptions, AreParsed)
{
    const options_case& c = GetParam();
    // Unlike main's argv, this vector has no null pointer after its last element, so the count
    // passed to the parser is its only bound. For no_arguments that count is 1.
    std::vector<const char*> argv{"kvo-link"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A copy of the pointers, compared later by address and not by text. A parser that moved
    // options ahead of paths, as GNU getopt does, would show up in options_after_paths.
    const std::vector<const char*> given = argv;
    link_options options;
    // Left unset on purpose of the check below: the empty text expected after run has to be
    // written by the parse itself.
    char problem[256];
    const command_request request =
        parse_link_options(static_cast<int>(argv.size()), argv.data(), &options, problem, sizeof problem);
    EXPECT_EQ(argv, given) << "the arguments are left in their order";
    // Ends this row on a wrong request, since the comparisons below mean something only for the
    // expected one.
    ASSERT_EQ(request, c.request) << problem;
    // Help and version leave here along with the usage errors, before the filler columns are
    // reached.
    if (request != command_request::run) {
        EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
        return;
    }
    EXPECT_STREQ(problem, "");
    EXPECT_STREQ(options.device, c.device);
    // DEVICE counts as the first path. For {acm, "c"} the count is 2, so "c" becomes the command
    // pipe, and the reply pipe, which needs a count of 3, keeps its default.
    EXPECT_STREQ(options.command_pipe, c.command_pipe);
    EXPECT_STREQ(options.reply_pipe, c.reply_pipe);
    // The number and the termios constant are filled through two separate pointers, so one could
    // be right while the other is wrong; baud_equals expects 921600 and B921600 together.
    EXPECT_EQ(options.baud, c.baud);
    EXPECT_EQ(options.speed, c.speed);
    // EXPECT_STREQ takes null as equal to null only, so an option that was not given is told apart
    // from one whose text is empty.
    EXPECT_STREQ(options.trace_path, c.trace);
    EXPECT_STREQ(options.vcd_path, c.vcd);
}

// The names from the table give tests such as Cases/LinkOptions.AreParsed/baud_wraps, so that a
// single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, LinkOptions, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<options_case>& info) { return info.param.name; });

// Each parse starts afresh, also after one that stopped inside an argument ("-hx" at its x).
TEST(LinkOptionsAgain, AreParsedAfreshAfterAFault)
{
    const char* const stopped[] = {"kvo-link", "-hx", acm};
    const char* const good[] = {"kvo-link", "--vcd", "w.vcd", acm};
    // Shared by both parses: parse_link_options resets the record first, so nothing from the
    // refused one may remain in the second.
    link_options options;
    char problem[256];
    ASSERT_EQ(parse_link_options(3, stopped, &options, problem, sizeof problem), usage);
    // A parser that kept its place in a static variable, as getopt does, would begin this one in
    // the middle. The counts 3 and 4 are written by hand and must follow the arrays.
    ASSERT_EQ(parse_link_options(4, good, &options, problem, sizeof problem), run) << problem;
    EXPECT_STREQ(options.device, acm);
    EXPECT_STREQ(options.vcd_path, "w.vcd");
}

// The two records in one file: refused as a usage error whichever way the two paths reach it;
// standard error for the trace and a file for the waveform are apart.
TEST(LinkOptionsRecords, OneFileForBothIsAUsageError)
{
    kvo_test::temp_dir dir{"kvo-link-options"};
    // The temporary stream closes at the end of the statement, and the file must exist before a
    // hard link to it can be made.
    std::ofstream(dir.file("there")) << "x";
    ASSERT_EQ(link(dir.file("there").c_str(), dir.file("hard").c_str()), 0);
    // The first two rows name a file that does not exist yet, so there is no inode to compare, and
    // the second also spells its path differently. The third has two unlike names for one inode.
    // In the fourth, one name merely begins with the other. The last holds whether the test's own
    // standard error is a terminal or a log file, as neither is "new".
    const struct {
        std::string trace;
        std::string vcd;
        bool refused;
    } cases[] = {
        {dir.file("new"), dir.file("new"), true},
        {dir.file("new"), dir.path + "/./new", true},
        {dir.file("there"), dir.file("hard"), true},
        {dir.file("new"), dir.file("new.vcd"), false},
        {"-", dir.file("new"), false},
    };
    for (const auto& c : cases) {
        // These pointers borrow the strings of the current row, and the parsed record points at
        // the same text, so both are good only while the table lives.
        const char* const args[] = {"kvo-link", "--trace", c.trace.c_str(), "--vcd", c.vcd.c_str(), acm};
        link_options options;
        char problem[512] = "";
        EXPECT_EQ(parse_link_options(6, args, &options, problem, sizeof problem), c.refused ? usage : run)
            << c.trace << " and " << c.vcd;
        if (c.refused) {
            // Compared whole, which also shows that the path is repeated as given: the second
            // row's message keeps its "/./".
            EXPECT_EQ(std::string(problem),
                      "--vcd " + c.vcd + " is the file of --trace too: each record needs a file of its own");
        }
    }
}

// A trace on standard error that is a file, and a waveform that names that file (by its path, or
// /dev/stderr): one file for both. Standard error is that file only while the parse runs.
TEST(LinkOptionsRecords, StandardErrorsFileForTheWaveformIsAUsageError)
{
    kvo_test::temp_dir dir{"kvo-link-options"};
    const std::string log = dir.file("log");
    // It has to be a regular file: trace_identity takes the device and inode of standard error
    // only when S_ISREG holds, and otherwise the two records count as apart.
    const kvo_test::scoped_fd file(open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(file.fd, 0);
    // dup2 closes what descriptor 2 held before, so this copy is the only way back to the original
    // standard error.
    const kvo_test::scoped_fd saved(dup(STDERR_FILENO));
    // The path of the log leads to the inode that descriptor 2 has during the parse. "/dev/stderr"
    // leads there only through descriptor 2 itself, so that row depends on the redirection being
    // in force.
    const struct {
        std::string vcd;
        bool refused;
    } cases[] = {{log, true}, {"/dev/stderr", true}, {dir.file("other"), false}};
    for (const auto& c : cases) {
        const char* const args[] = {"kvo-link", "--trace", "-", "--vcd", c.vcd.c_str(), acm};
        link_options options;
        char problem[512] = "";
        ASSERT_EQ(dup2(file.fd, STDERR_FILENO), STDERR_FILENO);
        // Only the parse stands between the two dup2 calls, and its result is kept for later,
        // because anything written to standard error here would end up in the log.
        const command_request request = parse_link_options(6, args, &options, problem, sizeof problem);
        ASSERT_EQ(dup2(saved.fd, STDERR_FILENO), STDERR_FILENO);
        EXPECT_EQ(request, c.refused ? usage : run) << c.vcd;
        if (c.refused) {
            EXPECT_EQ(std::string(problem),
                      "--vcd " + c.vcd + " is the file of --trace too: each record needs a file of its own");
        }
    }
}

}  // namespace
