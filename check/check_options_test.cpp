// kvo-check's command line, case by case.

#include "check_options.h"

#include "kvo_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one parse gave. The problem is an owned copy of the text, while the options hold bare const
// char* fields, so the strings given to parse stay alive as long as a test reads them.
struct parsed {
    command_request request;
    check_options options;
    std::string problem;
};

// Takes the arguments as they stand after the program's name. The vector comes by value because
// that name is put in front: parse({"--quick"}) hands over an argc of 2.
parsed parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "kvo-check");
    parsed out{};
    char problem[256];
    out.request = parse_check_options(static_cast<int>(args.size()), args.data(), &out.options, problem, sizeof problem);
    out.problem = problem;
    return out;
}

// The path given to the report file's option named `option`.
const char* report_path(const check_options& options, const std::string& option)
{
    // The row is found by its name, so the tests do not lean on the table's order. Names there
    // have no dashes: "junit", not "--junit".
    for (std::size_t i = 0; i < report_options.size(); ++i) {
        if (option == report_options[i].name) {
            return options.report_paths[i];
        }
    }
    ADD_FAILURE() << "no report file's option " << option;
    return nullptr;
}

TEST(CheckOptions, Runs)
{
    const parsed none = parse({});
    ASSERT_EQ(none.request, command_request::run);
    EXPECT_STREQ(none.options.command_pipe, default_command_pipe);
    EXPECT_STREQ(none.options.reply_pipe, default_reply_pipe);
    EXPECT_EQ(none.options.device, nullptr);
    EXPECT_FALSE(none.options.quick);
    EXPECT_FALSE(none.options.fresh) << "a board's start state is not known unless said";
    EXPECT_DOUBLE_EQ(none.options.tolerance_percent, 5);

    // Both ways to give a value, with the pipes strewn among the options: "cmd" is the first
    // argument that belongs to no option and "reply" the second, though two options stand between
    // them.
    const parsed all = parse({"--quick", "--pipes", "cmd", "--tolerance=2.5", "--junit", "j.xml", "reply",
                              "--json=j.json", "--html", "j.html"});
    ASSERT_EQ(all.request, command_request::run) << all.problem;
    EXPECT_STREQ(all.options.command_pipe, "cmd");
    EXPECT_STREQ(all.options.reply_pipe, "reply");
    EXPECT_TRUE(all.options.quick);
    EXPECT_DOUBLE_EQ(all.options.tolerance_percent, 2.5);
    EXPECT_STREQ(report_path(all.options, "junit"), "j.xml");
    EXPECT_STREQ(report_path(all.options, "json"), "j.json");
    EXPECT_STREQ(report_path(all.options, "html"), "j.html");

    const parsed device = parse({"--device", "/dev/ttyACM0", "--baud", "9600", "--fresh"});
    ASSERT_EQ(device.request, command_request::run) << device.problem;
    EXPECT_TRUE(device.options.fresh);
    EXPECT_STREQ(device.options.device, "/dev/ttyACM0");
    EXPECT_EQ(device.options.baud, 9600u);
    // The speed is kept as a number and as a termios constant, and both are checked so that they
    // cannot come apart unseen.
    EXPECT_EQ(device.options.speed, static_cast<speed_t>(B9600));

    EXPECT_EQ(device.options.board.kind, board_address_kind::path);

    // -b is --baud, the value next or right after it.
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"--device", "/dev/ttyACM0", "-b", "9600"}, {"-b9600", "--device", "/dev/ttyACM0"}}) {
        const parsed letter = parse(args);
        ASSERT_EQ(letter.request, command_request::run) << letter.problem;
        EXPECT_EQ(letter.options.baud, 9600u);
        EXPECT_EQ(letter.options.speed, static_cast<speed_t>(B9600));
    }

    const parsed network = parse({"--device", "rfc2217://127.0.0.1:4000", "--quick"});
    ASSERT_EQ(network.request, command_request::run) << network.problem;
    EXPECT_STREQ(network.options.device, "rfc2217://127.0.0.1:4000");
    EXPECT_EQ(network.options.board.kind, board_address_kind::rfc2217);
    EXPECT_STREQ(network.options.board.host, "127.0.0.1");
    EXPECT_STREQ(network.options.board.port, "4000");
    // An IPv6 host has colons of its own; the brackets part it from the port.
    EXPECT_EQ(parse({"--device=tcp://[::1]:4001"}).options.board.kind, board_address_kind::tcp);

    // After "--" nothing is read as an option: "--quick" becomes the command pipe's name and the
    // flag stays false.
    const parsed dashes = parse({"--", "--quick"});
    ASSERT_EQ(dashes.request, command_request::run);
    EXPECT_STREQ(dashes.options.command_pipe, "--quick");
    EXPECT_FALSE(dashes.options.quick);
}

// Each report file's row is an option of its own: its path where the row's index says, none in
// the others, and its line in the usage text.
TEST(CheckOptions, EachReportFileByItsRow)
{
    char* usage = nullptr;
    std::size_t usage_size = 0;
    std::FILE* out = open_memstream(&usage, &usage_size);
    ASSERT_NE(out, nullptr);
    print_check_usage(out);
    // Closing the stream flushes it and settles usage and usage_size, so neither is read before
    // this. The buffer is the caller's to free, once help holds a copy.
    std::fclose(out);
    const std::string help(usage, usage_size);
    std::free(usage);
    for (std::size_t i = 0; i < report_options.size(); ++i) {
        const std::string option = std::string("--") + report_options[i].name;
        const std::string path = "report." + std::to_string(i);
        const parsed got = parse({option.c_str(), path.c_str()});
        ASSERT_EQ(got.request, command_request::run) << option << ": " << got.problem;
        // Every slot is looked at: with i = 1, slot 1 must be set and the others null, so a path
        // stored twice or one row off fails.
        for (std::size_t k = 0; k < report_options.size(); ++k) {
            EXPECT_EQ(got.options.report_paths[k] != nullptr, k == i) << option << ", row " << k;
        }
        EXPECT_EQ(got.options.report_paths[i], path) << option;
        // Nothing after the "=" is an empty value, not a missing one. The temporary string lives
        // until the statement ends, past the parse.
        EXPECT_EQ(parse({(option + "=").c_str()}).problem, option + " needs a file name");
        char line[160];
        // The row as the usage text lays it out: "--junit FILE" has 12 characters and is padded to
        // 15, then come two spaces and the help. The newlines at both ends make the match a whole
        // line.
        snprintf(line, sizeof line, "\n  %-15s  %s\n", (option + " FILE").c_str(), report_options[i].help);
        EXPECT_NE(help.find(line), std::string::npos) << line << "\nin\n" << help;
    }
}

TEST(CheckOptions, InfoAlone)
{
    EXPECT_EQ(parse({"--help"}).request, command_request::help);
    EXPECT_EQ(parse({"-h"}).request, command_request::help);
    EXPECT_EQ(parse({"--version"}).request, command_request::version);
}

// --tolerance in plain decimal within its bounds: every other form strtod reads is refused.
TEST(CheckOptions, ToleranceInPlainDecimal)
{
    // Both ends of the range are taken, 0.01 and 99.99, and extra zeros change nothing: "007" is 7
    // and "10.000" is 10.
    const std::vector<std::pair<const char*, double>> taken{
        {"5", 5}, {"2.5", 2.5}, {"0.01", 0.01}, {"99.99", 99.99}, {"007", 7}, {"10.000", 10},
    };
    for (const auto& [text, value] : taken) {
        const parsed got = parse({"--tolerance", text});
        EXPECT_EQ(got.request, command_request::run) << text << ": " << got.problem;
        EXPECT_DOUBLE_EQ(got.options.tolerance_percent, value) << text;
    }
    // Some fail by their form alone: strtod reads "0x10" as 16 and "5e1" as 50, both within the
    // bounds. Others are plain decimals out of bounds: "0.009" is under the least, and "100.0"
    // fails because the upper bound is itself left out.
    for (const char* text : {"0x10", "5e1", "1e-300", "1E2", "0.009", "0.001", "5.", ".5", "+5", "inf", "nan",
                             "100.0", "1,5", "5 ", ""}) {
        const parsed got = parse({"--tolerance", text});
        EXPECT_EQ(got.request, command_request::usage_error) << text;
        if (text[0] != '\0') {
            EXPECT_EQ(got.problem, std::string("--tolerance ") + text +
                                       ": not a percentage in plain decimal, at least 0.01 and below 100");
        }
    }
}

TEST(CheckOptions, Refused)
{
    // Each row is the arguments and the whole message. "--qu" shows that the beginning of a name
    // does not stand for it, and "-1" that a value may start with a dash. "--html" at the end
    // lacks a value while "--html=" has an empty one, so their messages differ.
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases{
        {{"--quik"}, "unknown option '--quik'"},
        {{"--qu"}, "unknown option '--qu'"},
        {{"--quick=yes"}, "unknown option '--quick=yes'"},
        {{"--help", "x"}, "--help stands alone"},
        {{"--tolerance"}, "--tolerance needs a value"},
        {{"--tolerance", "0"}, "--tolerance 0: not a percentage in plain decimal, at least 0.01 and below 100"},
        {{"--tolerance", "100"}, "--tolerance 100: not a percentage in plain decimal, at least 0.01 and below 100"},
        {{"--tolerance", "-1"}, "--tolerance -1: not a percentage in plain decimal, at least 0.01 and below 100"},
        {{"--tolerance", "5%"}, "--tolerance 5%: not a percentage in plain decimal, at least 0.01 and below 100"},
        {{"--tolerance", " 5"}, "--tolerance  5: not a percentage in plain decimal, at least 0.01 and below 100"},
        {{"--baud", "12345"}, "--baud 12345: not a standard serial speed (such as 9600, 115200 or 921600)"},
        {{"--junit="}, "--junit needs a file name"},
        {{"--json", ""}, "--json needs a file name"},
        {{"--html="}, "--html needs a file name"},
        {{"--html"}, "--html needs a value"},
        {{"--device", ""}, "--device needs a device"},
        {{"--device", "/dev/ttyACM0", "cmd"}, "--device drives the board itself: no pipes with it"},
        {{"--device", "tcp://127.0.0.1"}, "tcp://127.0.0.1: a port from 1 to 65535 is wanted after the host"},
        {{"--device", "rfc2217://127.0.0.1:4000", "cmd"}, "--device drives the board itself: no pipes with it"},
        {{"--device", "/dev/ttyACM0", "--pipes"}, "--device drives the board itself: no pipes with it"},
        {{"--max-change", "5"}, "--max-change is the comparison's: it needs --compare"},
        {{"a", "b", "c"}, "too many arguments: 'c'"},
        {{""}, "COMMAND_PIPE is empty"},
        {{"a", ""}, "REPLY_PIPE is empty"},
    };
    for (const auto& [args, problem] : cases) {
        const parsed got = parse(args);
        EXPECT_EQ(got.request, command_request::usage_error) << problem;
        EXPECT_EQ(got.problem, problem);
    }
}

}  // namespace
