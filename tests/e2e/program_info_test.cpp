// `--help`, `-h` and `--version` as the one argument of either program: the text on stdout,
// status 0, and no pipe opened. Each run has a /tmp of its own (a mount namespace), so that the
// default FIFOs can be absent or present without touching the machine's: absent, a program that
// opened a pipe would end with 100; present, it would wait in its open of the write end.
#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

using namespace kvo_test;

namespace {

constexpr auto end_deadline = 10s;

enum class defaults { absent, present };

// The program with `args`, in a private /tmp that holds the default FIFOs or not. Exit status 77
// of the shell: the private /tmp could not be made.
child_process run_private(const std::string& program, const std::vector<std::string>& args, defaults fifos)
{
    std::vector<std::string> command{"--mount", "--propagation", "private"};
    if (geteuid() != 0) {
        command.insert(command.begin(), "--map-root-user");
    }
    const std::vector<std::string> script{
        "/bin/sh", "-c",
        // Opened before the mount: the build tree may itself be below /tmp.
        "exec 3<\"$2\" || exit 77\n"
        "mount -t tmpfs tmpfs /tmp || exit 77\n"
        "if [ \"$1\" = present ]; then mkfifo -m 600 /tmp/kvoa-hw9.in /tmp/kvoa-hw9.out || exit 77; fi\n"
        "shift 2\n"
        "exec /proc/self/fd/3 \"$@\"\n",
        "sh", fifos == defaults::present ? "present" : "absent", program};
    command.insert(command.end(), script.begin(), script.end());
    command.insert(command.end(), args.begin(), args.end());
    return spawn_with_pipes("/usr/bin/unshare", command);
}

bool private_tmp_works()
{
    if (access("/usr/bin/unshare", X_OK) != 0) {
        return false;
    }
    child_process probe = run_private("/bin/true", {}, defaults::present);
    return wait_exit(probe, end_deadline) && exit_code(probe) == 0;
}

struct info_case {
    const char* name;
    bool controller;
    const char* option;
};

void PrintTo(const info_case& c, std::ostream* out)
{
    *out << c.name;
}

// The usage text names the program's pipes in the order its command line takes them, each with
// its default: the controller reads the reply pipe, the simulator the command pipe.
void expect_usage(const std::string& text, bool controller)
{
    const std::string first = controller ? "REPLY_PIPE" : "COMMAND_PIPE";
    const std::string second = controller ? "COMMAND_PIPE" : "REPLY_PIPE";
    const std::string program = controller ? "controller" : "simulator";
    EXPECT_EQ(text.rfind("Usage: " + program + " [" + first + " [" + second + "]]\n", 0), 0u) << text;
    const std::regex first_line("\n  " + first + " +the FIFO [^\n]*\\(default " +
                                (controller ? "/tmp/kvoa-hw9\\.out" : "/tmp/kvoa-hw9\\.in") + "\\)\n");
    const std::regex second_line("\n  " + second + " +the FIFO [^\n]*\\(default " +
                                 (controller ? "/tmp/kvoa-hw9\\.in" : "/tmp/kvoa-hw9\\.out") + "\\)\n");
    std::smatch one;
    std::smatch two;
    ASSERT_TRUE(std::regex_search(text, one, first_line)) << text;
    ASSERT_TRUE(std::regex_search(text, two, second_line)) << text;
    EXPECT_LT(one.position(), two.position()) << text;
    EXPECT_NE(text.find("mkfifo -m 600"), std::string::npos) << text;
}

struct ProgramInfo : testing::TestWithParam<info_case> {
    static void SetUpTestSuite() { works = private_tmp_works(); }
    static bool works;
};
bool ProgramInfo::works = false;

TEST_P(ProgramInfo, PrintsItsTextAndOpensNoPipe)
{
    if (!works) {
        GTEST_SKIP() << "no private /tmp (unshare --mount) for this user";
    }
    const info_case& c = GetParam();
    const std::string program = c.controller ? controller_path() : simulator_path();
    for (const defaults fifos : {defaults::absent, defaults::present}) {
        SCOPED_TRACE(fifos == defaults::present ? "default FIFOs present" : "default FIFOs absent");
        child_process child = run_private(program, {c.option}, fifos);
        ASSERT_TRUE(wait_exit(child, end_deadline)) << "it waits in the open of a pipe";
        EXPECT_EQ(exit_code(child), 0) << child.err_text;
        EXPECT_EQ(child.err_text, "");
        if (std::string(c.option) == "--version") {
            const std::regex version(std::string(c.controller ? "controller" : "simulator") +
                                     " [0-9]+\\.[0-9]+\\.[0-9]+\n");
            EXPECT_TRUE(std::regex_match(child.out_text, version)) << child.out_text;
        } else {
            expect_usage(child.out_text, c.controller);
        }
    }
}

const info_case info_cases[] = {
    {"ControllerHelp", true, "--help"},    {"ControllerH", true, "-h"},
    {"ControllerVersion", true, "--version"}, {"SimulatorHelp", false, "--help"},
    {"SimulatorH", false, "-h"},           {"SimulatorVersion", false, "--version"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, ProgramInfo, testing::ValuesIn(info_cases),
                         [](const testing::TestParamInfo<info_case>& info) { return info.param.name; });

// The line after the refusal of a missing pipe, with mkfifo's arguments.
std::string missing_line(const std::string& mkfifo_paths)
{
    return "  it does not exist: make both pipes with mkfifo -m 600 " + mkfifo_paths +
           ", or let kvo-led-run make them\n";
}

// Anything else is a path, also an option that comes with another argument, a file that is
// really named like one, or an option that no program knows: the pipes' programs have no usage
// error, unlike kvo-link and kvo-check.
TEST(CommandLine, OtherArgumentsAreStillPaths)
{
    if (!private_tmp_works()) {
        GTEST_SKIP() << "no private /tmp (unshare --mount) for this user";
    }
    const std::string controller_hint =
        "  it does not exist; controller takes only --help and --version as options (see controller --help)\n";
    const std::string simulator_hint =
        "  it does not exist; simulator takes only --help and --version as options (see simulator --help)\n";
    struct {
        bool controller;
        std::vector<std::string> args;
        std::string reported;
        std::string second_line;  // a path that begins with '-' is told which options there are
    } const cases[] = {
        {true, {"./--help"}, "./--help", missing_line("/tmp/kvoa-hw9.in ./--help")},
        {true, {"--help", "/tmp/command"}, "--help", controller_hint},
        {true, {"/tmp/reply", "--version"}, "/tmp/reply", missing_line("-- --version /tmp/reply")},
        {false, {"./-h"}, "./-h", missing_line("./-h /tmp/kvoa-hw9.out")},
        {false, {"--version", "/tmp/reply"}, "--version", simulator_hint},
        {true, {"--Help"}, "--Help", controller_hint},
        {true, {"--bogus"}, "--bogus", controller_hint},
        {false, {"-x", "/tmp/reply"}, "-x", simulator_hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        child_process child = run_private(c.controller ? controller_path() : simulator_path(), c.args, defaults::absent);
        ASSERT_TRUE(wait_exit(child, end_deadline));
        EXPECT_EQ(exit_code(child), 100);
        EXPECT_EQ(child.err_text, "Cannot open named pipe port " + c.reported + "\n" + c.second_line);
        EXPECT_EQ(child.out_text, "");
    }
}

}  // namespace
