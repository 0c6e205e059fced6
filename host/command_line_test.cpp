// The command line as every program with options reads it, case by case, over a grammar of the
// test's own: whole names only, or a letter alone, values after "=" or as the next argument, "--",
// the first fault in argv's order, --help and --version standing alone; the numbers; the answer
// to a fault.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// What the taker was given, in order: "code=value", or the code alone for an option without one.
struct taken_record {
    // Keeps repeats as well as order: "--count 1 --count 2" leaves "c=1" and "c=2", so the test
    // sees that the parser hands over both and leaves it to the taker to decide which one wins.
    std::vector<std::string> taken;
};

// Refuses the value "bad" and records everything else. The message is built from the code, not the
// name, so "--name bad" gives "--n bad: refused"; a case that expects this text shows that the
// taker's own problem reaches the caller unchanged.
bool take_into_record(void* record, int code, const char* value, char* problem, std::size_t size)
{
    if (value != nullptr && std::string(value) == "bad") {
        snprintf(problem, size, "--%c bad: refused", code);
        return false;
    }
    // The codes in test_options are characters, so the cast loses nothing and the code becomes a
    // string of one letter.
    std::string one(1, static_cast<char>(code));
    // Null and empty differ here: "--check" comes with a null value and is recorded as "k", while
    // "--count=" comes with an empty one and is recorded as "c=".
    if (value != nullptr) {
        one += std::string("=") + value;
    }
    // The parser passes `record` through untyped, so each parse with test_grammar must be given
    // the address of a taken_record.
    static_cast<taken_record*>(record)->taken.push_back(one);
    return true;
}

// "count" and "check" share their first letter, "name" is a prefix of "names"; only "speed" and
// "quiet" have a letter.
constexpr std::array<command_option, 6> test_options{{
    {"count", true, 'c'},
    {"check", false, 'k'},
    {"name", true, 'n'},
    {"names", true, 'N'},
    {"speed", true, 's', 's'},
    {"quiet", false, 'q', 'q'},
}};
// The limit of 2 paths is one below command_paths_max, so a third path is refused because of the
// grammar's own limit while the array in command_paths still has room.
constexpr command_grammar test_grammar{test_options, 2, take_into_record};
// An invalid table would turn each parse into the same usage error; this stops the build instead.
static_assert(command_grammar_valid(test_grammar));

// One command line and what must come of it. A usage error is judged by `problem` alone: what was
// taken before the fault is not compared.
struct parse_case {
    // Also the test's name in gtest, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<const char*> args;  // after the program's name
    command_request request;
    std::vector<std::string> taken;  // for run
    std::vector<std::string> paths;  // for run
    const char* problem;             // the whole problem, for a usage error
};

// gtest finds this by the argument's type, so it must stay in the namespace of parse_case. A
// failed case is then printed by its name.
void PrintTo(const parse_case& c, std::ostream* out)
{
    *out << c.name;
}

constexpr auto run = command_request::run;
constexpr auto usage = command_request::usage_error;

// clang-format off
const parse_case cases[] = {
    {"nothing", {}, run, {}, {}, ""},
    {"paths", {"a", "b"}, run, {}, {"a", "b"}, ""},
    {"value_after", {"--count", "5", "a"}, run, {"c=5"}, {"a"}, ""},
    {"value_equals", {"--count=5"}, run, {"c=5"}, {}, ""},
    {"value_empty", {"--count="}, run, {"c="}, {}, ""},
    {"value_with_equals", {"--name=a=b"}, run, {"n=a=b"}, {}, ""},
    {"value_like_option", {"--name", "--check"}, run, {"n=--check"}, {}, ""},
    {"flag", {"--check"}, run, {"k"}, {}, ""},
    {"whole_name_beside_longer", {"--name", "x", "--names", "y"}, run, {"n=x", "N=y"}, {}, ""},
    {"options_in_order_among_paths", {"a", "--name", "x", "--check", "b", "--count", "1"}, run,
     {"n=x", "k", "c=1"}, {"a", "b"}, ""},
    {"last_of_twice", {"--count", "1", "--count", "2"}, run, {"c=1", "c=2"}, {}, ""},
    {"dash_alone_is_a_path", {"-"}, run, {}, {"-"}, ""},
    {"double_dash_ends_options", {"--", "--count", "-h"}, run, {}, {"--count", "-h"}, ""},
    {"double_dash_after_path", {"a", "--", "--bogus"}, run, {}, {"a", "--bogus"}, ""},
    {"double_dash_as_value", {"--count", "--", "a"}, run, {"c=--"}, {"a"}, ""},
    {"second_double_dash_is_a_path", {"--", "--"}, run, {}, {"--"}, ""},
    {"help", {"--help"}, command_request::help, {}, {}, ""},
    {"help_short", {"-h"}, command_request::help, {}, {}, ""},
    {"version", {"--version"}, command_request::version, {}, {}, ""},
    {"help_beside_path", {"--help", "a"}, usage, {}, {}, "--help stands alone"},
    {"help_short_after_path", {"a", "-h"}, usage, {}, {}, "-h stands alone"},
    {"version_twice", {"--version", "--version"}, usage, {}, {}, "--version stands alone"},
    {"help_after_double_dash", {"--", "--help"}, run, {}, {"--help"}, ""},
    {"help_with_value", {"--help=x"}, usage, {}, {}, "unknown option '--help=x'"},
    {"help_upper_case", {"--HELP"}, usage, {}, {}, "unknown option '--HELP'"},
    {"help_one_dash", {"-help"}, usage, {}, {}, "unknown option '-help'"},
    {"letters_after_h", {"-hx"}, usage, {}, {}, "unknown option '-hx'"},
    {"version_abbreviated", {"--vers"}, usage, {}, {}, "unknown option '--vers'"},
    {"unknown_long", {"--bogus"}, usage, {}, {}, "unknown option '--bogus'"},
    {"unknown_short", {"-c", "5"}, usage, {}, {}, "unknown option '-c'"},
    {"abbreviation", {"--cou", "5"}, usage, {}, {}, "unknown option '--cou'"},
    {"abbreviation_equals", {"--cou=5"}, usage, {}, {}, "unknown option '--cou=5'"},
    {"abbreviation_ambiguous", {"--c"}, usage, {}, {}, "unknown option '--c'"},
    {"abbreviation_without_value", {"--nam"}, usage, {}, {}, "unknown option '--nam'"},
    {"name_too_long", {"--countx", "5"}, usage, {}, {}, "unknown option '--countx'"},
    {"flag_with_value", {"--check=yes"}, usage, {}, {}, "unknown option '--check=yes'"},
    {"empty_name", {"--=5"}, usage, {}, {}, "unknown option '--=5'"},
    {"missing_value", {"--count"}, usage, {}, {}, "--count needs a value"},
    {"missing_value_after_path", {"a", "--name"}, usage, {}, {}, "--name needs a value"},
    {"too_many_paths", {"a", "b", "c"}, usage, {}, {}, "too many arguments: 'c'"},
    {"too_many_after_double_dash", {"a", "--", "b", "c"}, usage, {}, {}, "too many arguments: 'c'"},
    {"takers_fault", {"--name", "bad"}, usage, {}, {}, "--n bad: refused"},
    // The first fault in argv's order is the one said, whoever finds it.
    {"path_fault_before_unknown", {"a", "b", "c", "--bogus"}, usage, {}, {}, "too many arguments: 'c'"},
    {"unknown_before_path_fault", {"--bogus", "a", "b", "c"}, usage, {}, {}, "unknown option '--bogus'"},
    {"takers_fault_before_unknown", {"--name", "bad", "--bogus"}, usage, {}, {}, "--n bad: refused"},
    {"unknown_before_takers_fault", {"--bogus", "--name", "bad"}, usage, {}, {}, "unknown option '--bogus'"},
    {"stands_alone_before_missing", {"a", "--help", "--count"}, usage, {}, {}, "--help stands alone"},
    {"missing_value_is_last", {"--name", "bad", "--count"}, usage, {}, {}, "--n bad: refused"},
    // A letter stands for its whole name, one letter to an argument.
    {"letter_value_after", {"-s", "9600", "a"}, run, {"s=9600"}, {"a"}, ""},
    {"letter_value_attached", {"-s9600"}, run, {"s=9600"}, {}, ""},
    {"letter_value_like_option", {"-s", "--check"}, run, {"s=--check"}, {}, ""},
    {"letter_flag", {"-q"}, run, {"q"}, {}, ""},
    {"letter_beside_whole_name", {"--speed", "1", "-s", "2"}, run, {"s=1", "s=2"}, {}, ""},
    {"letter_missing_value", {"-s"}, usage, {}, {}, "-s needs a value"},
    {"letter_missing_value_after_path", {"a", "-s"}, usage, {}, {}, "-s needs a value"},
    {"letter_flag_with_more", {"-qx"}, usage, {}, {}, "unknown option '-qx'"},
    {"letters_run_together", {"-qs9"}, usage, {}, {}, "unknown option '-qs9'"},
    {"letter_after_h", {"-hq"}, usage, {}, {}, "unknown option '-hq'"},
    {"letter_after_double_dash", {"--", "-s"}, run, {}, {"-s"}, ""},
    {"letter_as_value", {"--name", "-q"}, run, {"n=-q"}, {}, ""},
    {"letter_takers_fault", {"-s", "bad"}, usage, {}, {}, "--s bad: refused"},
};
// clang-format on

class CommandLineParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(CommandLineParse, TakesArgvInOrder)
{
    const parse_case& c = GetParam();
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A copy of the pointers, not of the texts: comparing it with argv later shows any argument
    // that was moved or replaced, even by one that reads the same.
    const std::vector<const char*> given = argv;
    taken_record record;
    command_paths paths;
    // Left unset on purpose of the check below: the parser has to write the terminator itself for
    // an accepted line to show an empty problem.
    char problem[command_problem_capacity];
    const command_request request = parse_command_line(static_cast<int>(argv.size()), argv.data(), test_grammar,
                                                       &record, &paths, problem, sizeof problem);
    // Checked ahead of the early return for usage errors, so that a parse stopped halfway must
    // leave the order alone too.
    EXPECT_EQ(argv, given) << "the arguments are left in their order";
    // Stops the case on a mismatch, since the request decides which of the checks below apply; the
    // problem text tells why a line was refused.
    ASSERT_EQ(request, c.request) << problem;
    if (request == usage) {
        EXPECT_STREQ(problem, c.problem);
        return;
    }
    // Help and version come through here as well as run: their rows list no options and no paths,
    // as the parser returns before it takes any.
    EXPECT_STREQ(problem, "");
    EXPECT_EQ(record.taken, c.taken);
    // Has to stop the case when the counts differ, because the loop indexes c.paths by
    // paths.count.
    ASSERT_EQ(paths.count, c.paths.size());
    for (std::size_t i = 0; i < paths.count; ++i) {
        // Compares texts, since the expected side is a std::string.
        EXPECT_EQ(paths.given[i], c.paths[i]);
        // A pointer into argv, not a copy.
        bool in_argv = false;
        for (const char* arg : given) {
            // Compares addresses, so an equal text stored elsewhere does not count.
            in_argv = in_argv || arg == paths.given[i];
        }
        EXPECT_TRUE(in_argv) << c.paths[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParse, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<parse_case>& info) { return info.param.name; });

// Each parse starts afresh, also after one that stopped inside an argument ("-hx" at its x).
TEST(CommandLineAgain, IsParsedAfreshAfterAFault)
{
    // getopt_long reads "-hx" as the letter h and remembers that x comes next. The parser refuses
    // the whole argument at that point, so this position is still pending when the next parse
    // begins.
    const char* const stopped[] = {"prog", "-hx", "a"};
    const char* const good[] = {"prog", "--count", "3", "a"};
    taken_record record;
    command_paths paths;
    char problem[command_problem_capacity];
    ASSERT_EQ(parse_command_line(3, stopped, test_grammar, &record, &paths, problem, sizeof problem), usage);
    // Reuses `record` and `paths`. The parser empties `paths` itself but never the record, which
    // holds just "c=3" afterwards because the stopped parse took nothing.
    ASSERT_EQ(parse_command_line(4, good, test_grammar, &record, &paths, problem, sizeof problem), run) << problem;
    EXPECT_EQ(record.taken, std::vector<std::string>{"c=3"});
    ASSERT_EQ(paths.count, 1u);
    EXPECT_STREQ(paths.given[0], "a");
}

// A non-null taker for grammars whose validity alone is in question; the parser refuses the
// invalid one below before it would call this.
bool take_nothing(void*, int, const char*, char*, std::size_t)
{
    return true;
}

constexpr std::array<command_option, 1> one_option{{{"baud", true, 'b'}}};
// Each invalid table breaks one rule and keeps the others, so that its assertion fails for that
// rule alone: here the codes differ and only the name repeats.
constexpr std::array<command_option, 2> same_name{{{"baud", true, 'b'}, {"baud", false, 'c'}}};
// Neither option has a letter, and two absent letters do not clash; the shared code is the sole
// fault.
constexpr std::array<command_option, 2> same_code{{{"baud", true, 'b'}, {"bits", true, 'b'}}};
// The parser looks in the program's table before its own, so an entry named "help" would hide the
// built-in one.
constexpr std::array<command_option, 1> help_again{{{"help", false, 'h'}}};
constexpr std::array<command_option, 1> version_again{{{"version", false, 'V'}}};
constexpr std::array<command_option, 1> empty_name{{{"", false, 'e'}}};
constexpr std::array<command_option, 1> dashed_name{{{"-baud", true, 'b'}}};
// An argument's name is cut at its first "=", so "--baud=9600" is looked up as "baud" and a name
// that holds "=" could never match.
constexpr std::array<command_option, 1> equals_in_name{{{"baud=", true, 'b'}}};
// The null check has to come before the name is read: in a constant expression, reading through
// null would fail to compile rather than give false.
constexpr std::array<command_option, 1> null_name{{{nullptr, true, 'b'}}};
constexpr std::array<command_option, 2> same_letter{{{"baud", true, 'b', 'b'}, {"bits", true, 'B', 'b'}}};
// 'h' is already in the parser's short options, for help.
constexpr std::array<command_option, 1> letter_h{{{"hold", false, 'H', 'h'}}};
constexpr std::array<command_option, 1> letter_dash{{{"dash", false, 'd', '-'}}};
// In getopt's option string a ":" means that the letter before it takes a value, so it cannot be a
// letter itself.
constexpr std::array<command_option, 1> letter_colon{{{"colon", false, 'c', ':'}}};
// The valid counterpart of same_letter: two letters are fine as long as they differ.
constexpr std::array<command_option, 2> two_letters{{{"baud", true, 'b', 'b'}, {"quiet", false, 'q', 'q'}}};
// 13 entries, one more than command_options_max, with distinct names and codes, so that only their
// number is wrong. The name "h" is allowed: the ban on 'h' is for letters.
constexpr std::array<command_option, command_options_max + 1> too_many{{
    {"a", false, 1}, {"b", false, 2}, {"c", false, 3}, {"d", false, 4}, {"e", false, 5},
    {"f", false, 6}, {"g", false, 7}, {"h", false, 8}, {"i", false, 9}, {"j", false, 10},
    {"k", false, 11}, {"l", false, 12}, {"m", false, 13},
}};
static_assert(command_grammar_valid({one_option, command_paths_max, take_nothing}));
// The first 12 entries are exactly the limit, and a program that takes no path is valid.
static_assert(command_grammar_valid({std::span(too_many).first(command_options_max), 0, take_nothing}));
static_assert(!command_grammar_valid({too_many, 0, take_nothing}));
static_assert(!command_grammar_valid({one_option, command_paths_max + 1, take_nothing}));
static_assert(!command_grammar_valid({one_option, 1, nullptr}));
static_assert(!command_grammar_valid({same_name, 1, take_nothing}));
static_assert(!command_grammar_valid({same_code, 1, take_nothing}));
static_assert(!command_grammar_valid({help_again, 1, take_nothing}));
static_assert(!command_grammar_valid({version_again, 1, take_nothing}));
static_assert(!command_grammar_valid({empty_name, 1, take_nothing}));
static_assert(!command_grammar_valid({dashed_name, 1, take_nothing}));
static_assert(!command_grammar_valid({equals_in_name, 1, take_nothing}));
static_assert(!command_grammar_valid({null_name, 1, take_nothing}));
static_assert(command_grammar_valid({two_letters, 1, take_nothing}));
static_assert(!command_grammar_valid({same_letter, 1, take_nothing}));
static_assert(!command_grammar_valid({letter_h, 1, take_nothing}));
static_assert(!command_grammar_valid({letter_dash, 1, take_nothing}));
static_assert(!command_grammar_valid({letter_colon, 1, take_nothing}));

// A table the build did not check is refused at run time rather than read past its room.
TEST(CommandLineGrammar, AnInvalidOneIsRefused)
{
    // "--a" is an option in the table, so the refusal comes from the table and not from the word.
    const char* const argv[] = {"prog", "--a"};
    command_paths paths;
    char problem[command_problem_capacity];
    // The null record below is never used, since the grammar is checked before any option is
    // taken.
    const command_grammar grammar{too_many, 0, take_nothing};
    EXPECT_EQ(parse_command_line(2, argv, grammar, nullptr, &paths, problem, sizeof problem), usage);
    EXPECT_STREQ(problem, "the program's table of options is not valid");
}

TEST(CommandLineNumber, DigitsOnlyAndAtMostNine)
{
    // `value` counts only where `read` is true. The limit is on digits, not on size: "000115200"
    // has nine and is read, "0000000001" has ten and is refused though it is just 1.
    const struct {
        const char* text;
        bool read;
        unsigned value;
    } cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"9600", true, 9600},
        {"000115200", true, 115200},
        {"999999999", true, 999999999},
        {"1000000000", false, 0},
        {"0000000001", false, 0},
        // 2^32 + 9600: 9600 after a wrap.
        {"4294976896", false, 0},
        {"", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1x", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        // The brackets make an empty text or a blank at either end visible in a failure.
        SCOPED_TRACE(std::string("[") + c.text + "]");
        // A value that no row expects, so a refused text that still wrote something, even 0, would
        // show.
        unsigned value = 12345;
        EXPECT_EQ(parse_unsigned(c.text, &value), c.read);
        EXPECT_EQ(value, c.read ? c.value : 12345u) << "untouched when refused";
    }
}

TEST(UsageError, IsTheProblemThenWhereToLook)
{
    char text[usage_error_capacity];
    const int length = format_usage_error(text, sizeof text, "kvo-link", "unknown option '--bogus'");
    const std::string expected = "kvo-link: unknown option '--bogus'\nTry 'kvo-link --help'.\n";
    EXPECT_EQ(std::string(text), expected);
    // snprintf returns the length of the whole text even when it cuts it, so this also shows that
    // nothing was lost.
    EXPECT_EQ(length, static_cast<int>(expected.size()));
}

// What was typed may hold a terminal's controls: they are shown, not sent.
TEST(UsageError, ShowsTheTypedBytesEscaped)
{
    char text[usage_error_capacity];
    // ESC, then the two bytes of U+009B, a one-character form of "ESC [". The literal is split
    // because "2" is a hex digit and would otherwise be read as part of \x9b.
    format_usage_error(text, sizeof text, "kvo-check",
                       "--max-change \x1b[31m\xc2\x9b"
                       "2J: not a percentage");
    EXPECT_EQ(std::string(text),
              "kvo-check: --max-change \\x1b[31m\\xc2\\x9b2J: not a percentage\nTry 'kvo-check --help'.\n");
}

TEST(UsageError, FitsTheLongestProblem)
{
    // 255 characters, the longest problem that fits its buffer with the terminator. The whole
    // answer is then 11 + 255 + 6 + 9 + 10 = 291 characters, within the 384 of
    // usage_error_capacity.
    const std::string problem(command_problem_capacity - 1, 'x');
    char text[usage_error_capacity];
    const int length = format_usage_error(text, sizeof text, "kvo-check", problem.c_str());
    // A negative return means that formatting failed; stopping here keeps it from being cast to a
    // huge unsigned length.
    ASSERT_GT(length, 0);
    // Strictly less, because the length leaves out the terminator: a length equal to the size
    // would mean that the last character was cut.
    EXPECT_LT(static_cast<std::size_t>(length), sizeof text);
    EXPECT_EQ(std::string(text), "kvo-check: " + problem + "\nTry 'kvo-check --help'.\n");
}

}  // namespace
