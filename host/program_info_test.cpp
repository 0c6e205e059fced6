// What the programs say about themselves: which single arguments of the controller and the
// simulator print a text instead of naming a pipe, and the texts themselves.
#include "program_info.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Takes the arguments without the program's name, as the table below writes them.
info_request request_for(std::vector<const char*> args)
{
    // Fills the place of argv[0]: one argument then gives argc 2, the only count at which
    // requested_info looks further, and an empty list gives argc 1.
    args.insert(args.begin(), "program");
    return requested_info(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OnlyTheExactOptionAloneIsARequest)
{
    struct {
        std::vector<const char*> args;
        info_request expected;
    } const cases[] = {
        {{"--help"}, info_request::help},
        {{"-h"}, info_request::help},
        {{"--version"}, info_request::version},
        {{}, info_request::none},
        {{"/tmp/reply"}, info_request::none},
        // A file that is really named so is given with a directory in front.
        {{"./--help"}, info_request::none},
        {{"--help", "/tmp/command"}, info_request::none},
        {{"/tmp/reply", "--version"}, info_request::none},
        {{"--HELP"}, info_request::none},
        {{"-help"}, info_request::none},
        {{"--helpx"}, info_request::none},
        {{"--versio"}, info_request::none},
        {{"-v"}, info_request::none},
        {{"-"}, info_request::none},
        {{""}, info_request::none},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* arg : c.args) {
            // Brackets keep the arguments apart and make an empty one visible: {""} is shown as "
            // []", while an empty list shows nothing.
            shown += std::string(" [") + arg + "]";
        }
        SCOPED_TRACE(shown);
        EXPECT_EQ(request_for(c.args), c.expected);
    }
}

// Evaluated by the compiler, so the build breaks if requested_info or same_text can no longer be
// used in a constant expression. The temporary array lives until the end of the full expression,
// long enough for the pointer from data().
static_assert(requested_info(2, std::array<const char*, 2>{"x", "--help"}.data()) == info_request::help);

TEST(CommandLine, UsageNamesBothPipesInTheirOrderWithTheirDefaults)
{
    // The two pipes differ in name, role and path, so a swapped argument in the format call shows
    // up.
    const pipe_program_usage usage{"prog", "Does a thing.", {"FIRST_PIPE", "read", "/tmp/one"},
                              {"SECOND_PIPE", "written", "/tmp/two"}};
    char text[info_text_capacity];
    const int length = format_pipe_program_usage(text, sizeof text, usage);
    ASSERT_GT(length, 0);
    // snprintf returns the length of the whole text without its NUL, so a length equal to the
    // buffer size already means that the last character was lost.
    ASSERT_LT(static_cast<std::size_t>(length), sizeof text) << "the text does not fit its buffer";
    const std::string usage_text = text;
    // Searching backwards from position 0 can match only at the very start of the text.
    EXPECT_EQ(usage_text.rfind("Usage: prog [FIRST_PIPE [SECOND_PIPE]]\n", 0), 0u) << usage_text;
    // The newline and two spaces select the line that describes the pipe; in the first usage line
    // the name follows a bracket instead.
    const std::size_t first = usage_text.find("\n  FIRST_PIPE ");
    const std::size_t second = usage_text.find("\n  SECOND_PIPE ");
    ASSERT_NE(first, std::string::npos) << usage_text;
    ASSERT_NE(second, std::string::npos) << usage_text;
    EXPECT_LT(first, second);
    // The search starts at the pipe's own line, so a role and default printed only before it would
    // not count.
    EXPECT_NE(usage_text.find("read (default /tmp/one)\n", first), std::string::npos) << usage_text;
    EXPECT_NE(usage_text.find("written (default /tmp/two)\n", second), std::string::npos) << usage_text;
    EXPECT_NE(usage_text.find("--help"), std::string::npos);
    EXPECT_NE(usage_text.find("--version"), std::string::npos);
    EXPECT_NE(usage_text.find("mkfifo -m 600"), std::string::npos);
    EXPECT_EQ(usage_text.back(), '\n');
}

TEST(CommandLine, VersionIsTheProjectsOne)
{
    char text[info_text_capacity];
    format_version(text, sizeof text, "prog");
    // The expected text uses KVO_PROJECT_VERSION while format_version prints KVO_VERSION, so the
    // test fails when the two differ.
    EXPECT_EQ(std::string(text), std::string("prog ") + KVO_PROJECT_VERSION + "\n");
}

}  // namespace
