// kvo-check's --junit and --json files where no board can be checked, read back by Python's own
// parsers, and its --html page: a board that never answers (status 3) and a line refused (status
// 2) each give whole documents that carry the reason as an error; a report path refused leaves nothing behind, and
// a file that cannot be written whole is taken away.

#include "check_e2e_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace check_test;

namespace {

// A check that cannot check a board, in a private directory with a FIFO pair nobody reads.
struct no_board_case {
    const char* name;
    std::vector<std::string> args;  // before the report options; "DIR/" starts a path in the directory
    int status;
    std::string reason;  // the board's error in both files
    std::string err;     // the start of stderr: the same words, as a refusal or the wait says them
    bool text_report;    // a report on stdout (a refusal has none)
};

void PrintTo(const no_board_case& c, std::ostream* out)
{
    *out << c.name;
}

std::string in_dir(const temp_dir& dir, const std::string& text)
{
    std::string out = text;
    for (std::size_t at = out.find("DIR/"); at != std::string::npos; at = out.find("DIR/", at)) {
        out.replace(at, 4, dir.path + "/");
    }
    return out;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

class CheckReportFiles : public testing::TestWithParam<no_board_case> {};

TEST_P(CheckReportFiles, NoBoardIsAnErrorInBothFiles)
{
    const std::string missing = python_missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const no_board_case& c = GetParam();
    temp_dir dir{"kvo-check-reports"};
    for (const char* fifo : {"command", "reply", "caf\xe9", "a\x1b[2J\x01\xc2\x9b"}) {
        dir.fifo(fifo);
    }
    std::ofstream(dir.file("plain")) << "x";
    const std::string junit = dir.file("report.xml");
    const std::string json = dir.file("report.json");
    const std::string page = dir.file("report.html");
    std::vector<std::string> args{"--quick", "--junit", junit, "--json", json, "--html", page};
    for (const std::string& arg : c.args) {
        args.push_back(in_dir(dir, arg));
    }
    child_process check = spawn_with_pipes(check_program, args);
    ASSERT_TRUE(finish(check, 30s)) << check.err_text;
    EXPECT_EQ(exit_code(check), c.status) << check.out_text << check.err_text;
    const std::string reason = in_dir(dir, c.reason);
    EXPECT_EQ(check.err_text.rfind(in_dir(dir, c.err), 0), 0u) << check.err_text;
    if (c.text_report) {
        EXPECT_EQ(check.out_text.rfind("ERROR    board        " + reason + "\n", 0), 0u) << check.out_text;
    } else {
        EXPECT_EQ(check.out_text, "") << "a refusal is said on stderr alone";
    }

    std::string problem;
    const auto xml = junit_verdicts(junit, &problem);
    ASSERT_FALSE(xml.empty()) << "the JUnit file does not parse: " << problem << "\n" << read_file(junit);
    EXPECT_EQ(xml.at("board"), "ERROR");
    EXPECT_EQ(xml.at("board.message"), reason);
    EXPECT_EQ(xml.at("suite.errors"), "1");
    EXPECT_EQ(xml.at("suite.failures"), "0");
    EXPECT_EQ(xml.at("suite.tests"), "7") << "the board and the six quick rules";
    EXPECT_EQ(xml.at("suite.skipped"), "6");
    const std::string no_junitparser = junitparser_missing();
    if (no_junitparser.empty()) {
        const auto parsed = junitparser_verdicts(junit, &problem);
        ASSERT_FALSE(parsed.empty()) << "junitparser does not read the file: " << problem << "\n" << read_file(junit);
        EXPECT_EQ(parsed.at("board.message"), reason);
        EXPECT_EQ(parsed.at("cases"), "7");
    } else {
        std::cout << "[ SKIPPED  ] the junitparser read-back: " << no_junitparser << "\n";
    }
    const auto from_json = json_verdicts(json, &problem);
    ASSERT_FALSE(from_json.empty()) << "the JSON file does not parse: " << problem << "\n" << read_file(json);
    EXPECT_EQ(from_json.at("error"), reason);
    EXPECT_EQ(from_json.at("not_run"), "6");
    // The page's head says it too, with the status.
    const std::string html = read_file(page);
    EXPECT_NE(html.find("ERROR: no board was checked: " + reason), std::string::npos) << html;
    EXPECT_NE(html.find("<p class=\"status\">Exit status " + std::to_string(c.status) + "</p>"), std::string::npos);
    for (const char* rule : {"bytes", "order", "alternation", "period-1", "period-3", "stray"}) {
        EXPECT_EQ(xml.at(rule), "not run") << rule;
        EXPECT_EQ(xml.at(std::string(rule) + ".message"), "not run: no board") << rule;
        EXPECT_EQ(from_json.at(rule), "not run") << rule;
        EXPECT_EQ(from_json.at(std::string(rule) + ".detail"), "not run: no board") << rule;
    }
}

const no_board_case no_board_cases[] = {
    {"nobody_on_the_pipes", {"DIR/command", "DIR/reply"}, 3, "no board answered on DIR/command within 5 s",
     "kvo-check: no board answered on DIR/command within 5 s\n", true},
    {"missing_pipe", {"DIR/missing", "DIR/reply"}, 2,
     "Cannot open named pipe port DIR/missing: it does not exist: make both pipes with mkfifo -m 600 DIR/missing "
     "DIR/reply, or let kvo-led-run make them",
     "Cannot open named pipe port DIR/missing\n  it does not exist: make both pipes with mkfifo -m 600 DIR/missing "
     "DIR/reply, or let kvo-led-run make them\n",
     false},
    {"same_fifo_twice", {"DIR/reply", "DIR/reply"}, 2,
     "Cannot open named pipe port DIR/reply: it is also the pipe this program reads; each direction needs a FIFO "
     "of its own",
     "Cannot open named pipe port DIR/reply\n  it is also the pipe this program reads; each direction needs a FIFO "
     "of its own\n",
     false},
    {"not_a_device", {"--device", "DIR/plain"}, 2, "DIR/plain is not a terminal device",
     "kvo-check: DIR/plain is not a terminal device\n", false},
    // A path's bytes that are no UTF-8, and its controls, shown as \xNN in every form: each file
    // still parses, and says which bytes the path held.
    {"latin1_pipe_missing", {"DIR/caf\xe9.in", "DIR/reply"}, 2,
     "Cannot open named pipe port DIR/caf\\xe9.in: it does not exist: make both pipes with mkfifo -m 600 "
     "DIR/caf\\xe9.in DIR/reply, or let kvo-led-run make them",
     "Cannot open named pipe port DIR/caf\\xe9.in\n  it does not exist: make both pipes with mkfifo -m 600 "
     "DIR/caf\\xe9.in DIR/reply, or let kvo-led-run make them\n",
     false},
    {"latin1_pipe_nobody", {"DIR/caf\xe9", "DIR/reply"}, 3, "no board answered on DIR/caf\\xe9 within 5 s",
     "kvo-check: no board answered on DIR/caf\\xe9 within 5 s\n", true},
    {"control_bytes_in_path", {"DIR/a\x1b[2J\x01\xc2\x9b", "DIR/reply"}, 3,
     "no board answered on DIR/a\\x1b[2J\\x01\\xc2\\x9b within 5 s",
     // Its bytes shown on a terminal as every report shows them: none taken as the terminal's.
     "kvo-check: no board answered on DIR/a\\x1b[2J\\x01\\xc2\\x9b within 5 s\n", true},
};

INSTANTIATE_TEST_SUITE_P(Roads, CheckReportFiles, testing::ValuesIn(no_board_cases),
                         [](const testing::TestParamInfo<no_board_case>& info) { return info.param.name; });

// A report path refused before anything is checked: the other file, made by this run, is taken
// away again, and one that was there before is left as it was, never emptied.
TEST(CheckReportFiles, ARefusedPathLeavesNothingBehind)
{
    temp_dir dir{"kvo-check-reports"};
    const std::string fifo = dir.fifo("planted");
    const std::string made = dir.file("new.xml");
    const std::string old = dir.file("old.json");
    std::ofstream(old) << "the user's own";
    const std::vector<std::vector<std::string>> cases{
        {"--junit", made, "--json", fifo},
        {"--json", fifo, "--junit", made},
        {"--json", old, "--junit", fifo},
        {"--junit", made, "--json", dir.file("missing/report.json")},
    };
    for (const auto& reports : cases) {
        std::vector<std::string> args{"--quick"};
        args.insert(args.end(), reports.begin(), reports.end());
        args.insert(args.end(), {dir.file("command"), dir.file("reply")});
        child_process check = spawn_with_pipes(check_program, args);
        ASSERT_TRUE(finish(check, 30s)) << check.err_text;
        EXPECT_EQ(exit_code(check), 2) << check.err_text;
        EXPECT_EQ(check.err_text.rfind("kvo-check: cannot make ", 0), 0u) << check.err_text;
        EXPECT_EQ(check.out_text, "");
        EXPECT_FALSE(exists(made)) << reports[1] << ", " << reports[3] << ": " << made << " left behind";
        EXPECT_EQ(read_file(old), "the user's own") << reports[1] << ", " << reports[3];
    }
}

// Two reports into one file, by one path or by two paths to one object: refused on the command
// line before anything is made, a file that was there left as it was.
TEST(CheckReportFiles, OneFileForTwoReportsIsRefused)
{
    temp_dir dir{"kvo-check-reports"};
    const std::string old = dir.file("old.xml");
    std::ofstream(old) << "the user's own";
    const std::string linked = dir.file("linked.json");
    ASSERT_EQ(link(old.c_str(), linked.c_str()), 0);
    const std::string made = dir.file("new.xml");
    const std::vector<std::pair<std::string, std::string>> cases{
        {made, made},
        {made, dir.path + "/./new.xml"},
        {old, old},
        {old, linked},
    };
    for (const auto& [junit, json] : cases) {
        child_process check =
            spawn_with_pipes(check_program, {"--quick", "--junit", junit, "--json", json, dir.fifo("command")});
        ASSERT_TRUE(finish(check, 30s)) << check.err_text;
        EXPECT_EQ(exit_code(check), 2) << check.err_text;
        EXPECT_EQ(check.err_text, "kvo-check: --json " + json +
                                      " is the file of --junit too: each report needs a file of its own\n"
                                      "Try 'kvo-check --help'.\n");
        EXPECT_EQ(check.out_text, "");
        EXPECT_FALSE(exists(made)) << json;
        EXPECT_EQ(read_file(old), "the user's own") << json;
        unlink(dir.file("command").c_str());
    }
}

// No room to write (a file size limit of 0, its signal ignored so that the write fails with
// EFBIG): each file is taken away, and the check says so.
TEST(CheckReportFiles, AFileNotWrittenWholeIsRemoved)
{
    temp_dir dir{"kvo-check-reports"};
    const std::string junit = dir.file("report.xml");
    const std::string json = dir.file("report.json");
    const std::string missing = dir.file("missing");
    child_process check = spawn_with_pipes(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$@\"", "sh", check_program, "--junit", junit, "--json",
                    json, missing, dir.fifo("reply")});
    ASSERT_TRUE(finish(check, 30s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 2) << check.err_text;
    EXPECT_EQ(check.err_text, "Cannot open named pipe port " + missing +
                                  "\n  it does not exist: make both pipes with mkfifo -m 600 " + missing + " " +
                                  dir.file("reply") + ", or let kvo-led-run make them\nkvo-check: " + junit +
                                  " could not be written whole (File too large): removed\nkvo-check: " + json +
                                  " could not be written whole (File too large): removed\n");
    EXPECT_FALSE(exists(junit));
    EXPECT_FALSE(exists(json));
}

}  // namespace

namespace {

// The pid of the one program that `tracer` (strace) started, or -1.
pid_t traced_child(pid_t tracer)
{
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    pid_t pid = -1;
    children >> pid;
    return pid;
}

// A stop that comes while the report files are written changes nothing of how the check ends: it
// ends as its page says. The JSON file's writes are held 2 s each by strace, and the stop comes
// in that time, once the text report is out.
TEST(CheckReportFilesEnd, AStopWhileTheyAreWrittenLeavesTheEndThePageStates)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "/usr/bin/strace is missing (Debian's strace)";
    }
    temp_dir dir{"kvo-check-late-stop"};
    const std::string command = dir.fifo("command");
    const std::string reply = dir.fifo("reply");
    const std::string json = dir.file("report.json");
    const std::string page = dir.file("report.html");
    // A sanitizer's leak check cannot run under ptrace, and would end a sanitized build's check
    // with its own status: it is left out for this run alone.
    const char* const sanitizer = getenv("ASAN_OPTIONS");
    const std::string no_leak_check =
        "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    child_process traced = spawn_with_pipes(
        "/usr/bin/env", {no_leak_check, "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-P", json, "-e",
                         "inject=write:delay_exit=2000000", check_program, "--quick", "--json", json, "--html", page,
                         command, reply});
    ASSERT_TRUE(wait_for_text(traced, stream::out, " rules: 0 passed, 0 failed, 6 not run", 30s))
        << traced.out_text << traced.err_text;
    // env becomes strace (one process), and strace starts the check.
    const pid_t check = traced_child(traced.pid);
    ASSERT_GT(check, 0);
    ASSERT_EQ(kill(check, SIGTERM), 0);
    ASSERT_TRUE(finish(traced, 30s)) << traced.err_text;
    EXPECT_EQ(exit_code(traced), 3) << "the end the page states, no board answered: " << traced.exit_status;
    const std::string html = read_file(page);
    EXPECT_NE(html.find("<p class=\"status\">Exit status 3</p>"), std::string::npos) << html;
}

}  // namespace
