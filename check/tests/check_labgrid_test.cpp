// kvo-check as a lab runs it: docs/labgrid/'s pytest module under the real labgrid in its local
// mode, under Debian's python3, with an environment file of the test's that names the port its
// ser2net was given, in front of a board's pseudo-terminal. The emulated board (tools/qemu-board
// --pty) passes every rule of the full check, each a test of pytest's, and the reports land in
// pytest's temporary directory; a board of the test's own that reads only every second pass fails
// the order rule, and pytest names it with the check's reason; nobody on the port fails the run's
// own test with the check's words, and no rule passes.

#include "check_pty_board.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace check_test;

namespace {

const std::string check_program = KVO_CHECK_PATH;
const std::string labgrid_dir = KVO_LABGRID_DIR;
const std::string qemu_board_tool = KVO_QEMU_BOARD_TOOL;
const std::string qemu_image = KVO_QEMU_IMAGE;
// labgrid is Debian's, for its own python3: another python3 on the PATH may not have it.
const std::string debian_python = "/usr/bin/python3";
// What the order rule says of a board that reads every second pass.
const std::string order_reason = "answered slower than one per pass";

// Runs `program` to its end, within a generous minute; its exit code, or -1.
int status_of(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr)
{
    child_process child = spawn_with_pipes(program, args);
    if (!wait_exit(child, 60s)) {
        return -1;
    }
    if (out != nullptr) {
        *out = child.out_text;
    }
    return exit_code(child);
}

// Why pytest with labgrid cannot run here, or "" when it can.
std::string labgrid_missing()
{
    struct stat info {};
    if (stat(debian_python.c_str(), &info) != 0 ||
        status_of(debian_python, {"-c", "import labgrid.pytestplugin, pytest"}) != 0) {
        return "labgrid's pytest plugin is not installed for " + debian_python + " (scripts/install-deps lab)";
    }
    if (ser2net_program().empty()) {
        return "ser2net is not installed (scripts/install-deps lab)";
    }
    return "";
}

// Why the emulated board cannot run here, or "" when it can.
std::string qemu_missing()
{
    struct stat info {};
    if (stat(qemu_image.c_str(), &info) != 0) {
        return "no firmware image at " + qemu_image +
               " (scripts/install-deps firmware, then configure and build again)";
    }
    if (status_of("/bin/sh", {"-c", "command -v qemu-system-arm"}) != 0) {
        return "qemu-system-arm is not installed (scripts/install-deps firmware)";
    }
    return "";
}

// Whether this kvo-check writes an HTML page, as its usage says; the module asks the same.
bool check_writes_html()
{
    std::string usage;
    status_of(check_program, {"--help"}, &usage);
    return usage.find("--html") != std::string::npos;
}

// What a lab's environment file says of a board that ser2net offers on `port` of this machine.
void write_environment(const std::string& path, int port)
{
    std::ofstream file(path);
    file << "targets:\n  main:\n    resources:\n      NetworkSerialPort:\n        host: 127.0.0.1\n"
         << "        port: " << port << "\n        speed: 115200\n        protocol: rfc2217\n";
}

struct pytest_run {
    int status = -1;
    std::string out;
    std::string err;
};

// The module run by pytest as a lab runs it, in its folder, with kvo-check given by KVO_CHECK and
// `options` by KVO_CHECK_OPTIONS. Everything pytest writes stays in `dir`: its temporary directory
// (where the reports land) is dir/pytest, and nothing is cached or compiled beside the module. Its
// lines are wide enough for the short summary to hold a failure's message whole.
pytest_run run_module(const temp_dir& dir, int port, const std::string& options, milliseconds deadline)
{
    const std::string environment = dir.file("env.yaml");
    write_environment(environment, port);
    child_process pytest = spawn_with_pipes(
        "/usr/bin/env",
        {"-C", labgrid_dir, "KVO_CHECK=" + check_program, "KVO_CHECK_OPTIONS=" + options, "PYTHONDONTWRITEBYTECODE=1",
         "COLUMNS=400", debian_python, "-m", "pytest", "-p", "no:cacheprovider", "--basetemp", dir.file("pytest"),
         "-rfEs", "-v", "--lg-env", environment, "test_kvo_check.py"});
    pytest_run run;
    if (!wait_exit(pytest, deadline)) {
        run.err = "pytest still running after the deadline: " + pytest.out_text + pytest.err_text;
        return run;
    }
    run.status = exit_code(pytest);
    run.out = pytest.out_text;
    run.err = pytest.err_text;
    return run;
}

// pytest's last line, "N passed in ..." or "N failed, M passed in ...", up to " in ".
std::string totals_of(const std::string& out)
{
    std::smatch found;
    static const std::regex totals("=+ ([0-9a-z, ]+) in [0-9.]+s");
    std::string last;
    for (std::sregex_iterator it(out.begin(), out.end(), totals), end; it != end; ++it) {
        last = (*it)[1];
    }
    return last;
}

// Each of `tests` is said to have passed, in pytest's verbose lines.
void expect_passed(const pytest_run& run, const std::vector<std::string>& tests)
{
    for (const std::string& test : tests) {
        EXPECT_NE(run.out.find("\ntest_kvo_check.py::" + test + " PASSED"), std::string::npos) << test << ":\n"
                                                                                               << run.out;
    }
}

// Each report the module asked kvo-check for is where pytest's summary says, and is a file.
void expect_reports_listed(const pytest_run& run, const temp_dir& dir)
{
    const std::string folder = dir.file("pytest") + "/kvo-check0/";
    std::vector<std::string> files{"kvo-check.xml", "kvo-check.json"};
    if (check_writes_html()) {
        files.push_back("kvo-check.html");
    }
    EXPECT_NE(run.out.find(" kvo-check's reports "), std::string::npos) << run.out;
    for (const std::string& file : files) {
        struct stat info {};
        EXPECT_NE(run.out.find("\n" + folder + file + "\n"), std::string::npos) << file << ":\n" << run.out;
        EXPECT_TRUE(stat((folder + file).c_str(), &info) == 0 && S_ISREG(info.st_mode)) << folder + file;
    }
}

// Every case: pytest with labgrid and ser2net, skipped with the reason when either is missing.
class CheckLabgrid : public testing::Test {
protected:
    temp_dir dir{"kvo-labgrid"};

    void SetUp() override
    {
        const std::string missing = labgrid_missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

TEST_F(CheckLabgrid, EmulatedBoardBehindSer2netPassesEveryRuleAsATestOfItsOwn)
{
    const std::string missing = qemu_missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::string board_link = dir.file("board.pty");
    child_process qemu = spawn_with_pipes(qemu_board_tool, {"--image", qemu_image, "--pty-link", board_link});
    ASSERT_TRUE(wait_for_text(qemu, stream::out, "\n", 10s)) << qemu.err_text;
    ser2net_server server = start_ser2net(dir, board_link);

    const pytest_run run = run_module(dir, server.rfc2217_port, "", 170s);
    stop_ser2net(server);
    // qemu-board ends QEMU on a stop signal and takes its link away.
    kill(qemu.pid, SIGTERM);
    EXPECT_TRUE(wait_exit(qemu, 10s)) << qemu.err_text;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(totals_of(run.out), "13 passed, 1 skipped") << run.out;
    expect_passed(run, {"test_board_was_checked", "test_rule[bytes]", "test_rule[order]", "test_rule[latency]",
                        "test_rule[alternation]", "test_rule[period-1]", "test_rule[period-2]", "test_rule[period-3]",
                        "test_rule[period-4]", "test_rule[period-5]", "test_rule[stop]", "test_rule[bye]",
                        "test_rule[stray]"});
    expect_reports_listed(run, dir);
}

TEST_F(CheckLabgrid, FaultyBoardBehindSer2netFailsTheRuleWithItsReason)
{
    const board_habits every_second_pass{2};
    pty_played_board board = play_pty_board({}, every_second_pass);
    ser2net_server server = start_ser2net(dir, board.device);

    const pytest_run run = run_module(dir, server.rfc2217_port, "--quick", 90s);
    stop_ser2net(server);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(totals_of(run.out), "1 failed, 6 passed, 1 skipped") << run.out;
    // The rule named in pytest's short summary, and the failure's message whole: the check's own
    // reason, then where the reports are.
    EXPECT_NE(run.out.find("\nFAILED test_kvo_check.py::test_rule[order] - Failed: order: " + order_reason),
              std::string::npos)
        << run.out;
    std::smatch failure;
    static const std::regex message("\nE +Failed: order: ([^\n]*)\n");
    ASSERT_TRUE(std::regex_search(run.out, failure, message)) << run.out;
    EXPECT_NE(failure[1].str().find(order_reason), std::string::npos) << failure[1];
    EXPECT_NE(failure[1].str().find(" (reports: " + dir.file("pytest") + "/kvo-check0)"), std::string::npos)
        << failure[1];
    expect_passed(run, {"test_board_was_checked", "test_rule[bytes]", "test_rule[alternation]", "test_rule[period-1]",
                        "test_rule[period-3]", "test_rule[stray]"});
    expect_reports_listed(run, dir);
}

// The long run and the comparison with a report before, passed through KVO_CHECK_OPTIONS: the
// long run a rule's test like the others, the comparison a test of its own; a sound board passes
// both.
TEST_F(CheckLabgrid, TheLongRunAndTheComparisonPassThrough)
{
    pty_played_board board = play_pty_board({}, board_habits{});
    ser2net_server server = start_ser2net(dir, board.device);
    const std::string before = dir.file("before.json");
    child_process first = spawn_with_pipes(check_program, {"--quick", "--json", before, "--device",
                                                           server.rfc2217_address()});
    ASSERT_TRUE(wait_exit(first, 90s)) << first.err_text;
    ASSERT_EQ(exit_code(first), 0) << first.out_text << first.err_text;

    const pytest_run run = run_module(dir, server.rfc2217_port, "--quick --for 6s --tolerance 25 --compare " + before, 120s);
    stop_ser2net(server);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(totals_of(run.out), "9 passed") << run.out;
    expect_passed(run, {"test_board_was_checked", "test_rule[long-run]", "test_against_the_run_before"});
}

// Nobody on the port (ser2net's, let go): the run's own test fails with kvo-check's words, and
// every rule is skipped as not run rather than passed.
TEST_F(CheckLabgrid, NoBoardOnThePortFailsWithTheChecksWordsAndRunsNoRule)
{
    ser2net_server server = start_ser2net(dir, dir.file("no-board"));
    stop_ser2net(server);

    const pytest_run run = run_module(dir, server.rfc2217_port, "", 90s);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(totals_of(run.out), "1 failed, 13 skipped") << run.out;
    EXPECT_NE(run.out.find("\nFAILED test_kvo_check.py::test_board_was_checked - Failed: no board checked on " +
                           server.rfc2217_address() + ": no board on " + server.rfc2217_address() + " (ECONNREFUSED)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("SKIPPED [1] test_kvo_check.py:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(": bytes not run: no board\n"), std::string::npos) << run.out;
    expect_reports_listed(run, dir);
}

}  // namespace
