// kvo-check against the real simulator on FIFOs in a private dir: every rule passes, quick and
// full; what it refuses; a board that never comes; and a stop signal in the middle.

#include "check_e2e_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace check_test;

namespace {

// The FIFOs are made by the member initialisers, which run in declaration order, so dir has to
// stay above command and reply. start() is separate so that a test can have the pipes with no
// board on them.
struct simulator_pipes {
    temp_dir dir{"kvo-check"};
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
    child_process simulator;
    void start() { simulator = spawn_with_pipes(simulator_path(), {command, reply}); }
};

// Checks the verdict lines and the totals line of one report against each other. The count comes
// first because the loop alone would accept a report with no verdicts.
void expect_all_pass(const std::string& report, std::size_t rules)
{
    const auto verdicts = verdicts_of(report);
    EXPECT_EQ(verdicts.size(), rules) << report;
    for (const auto& [name, verdict] : verdicts) {
        EXPECT_EQ(verdict, "pass") << name << "\n" << report;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. For 6 rules the
    // line must begin "6 rules: 6 passed, 0 failed, 0 not run in ", and whatever follows is left
    // free.
    EXPECT_EQ(totals_of(report).rfind(std::to_string(rules) + " rules: " + std::to_string(rules) + " passed, 0 failed, 0 not run in ", 0),
              0u)
        << report;
}

// The rule of each line of a report, in their order.
std::vector<std::string> rules_in_order(const std::string& report)
{
    std::vector<std::string> names;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string verdict = line.substr(0, 8);
        if (line.size() > 22 && (verdict == "pass    " || verdict == "FAIL    " || verdict == "not run ")) {
            std::string name = line.substr(9, 12);
            names.push_back(name.erase(name.find_last_not_of(' ') + 1));
        }
    }
    return names;
}

// "a, b and c".
std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

// What a text says --quick runs: the words after "runs " up to " only", after `marker`.
std::string quick_list_in(const std::string& text, const std::string& marker)
{
    const std::size_t at = text.find(marker);
    const std::size_t from = at == std::string::npos ? at : text.find("runs ", at);
    const std::size_t to = from == std::string::npos ? from : text.find(" only", from);
    return to == std::string::npos ? "(not said: no \"" + marker + "\" with \"runs ... only\")"
                                   : text.substr(from + 5, to - from - 5);
}

// The man page's source, its escaped hyphens as they show.
std::string man_page_text()
{
    std::ifstream file(std::string(KVO_SOURCE_DIR) + "/man/kvo-check.1");
    std::stringstream text;
    text << file.rdbuf();
    std::string shown = text.str();
    for (std::size_t at = shown.find("\\-"); at != std::string::npos; at = shown.find("\\-", at)) {
        shown.erase(at, 1);
    }
    return shown;
}

TEST(CheckSimulator, QuickPasses)
{
    simulator_pipes pipes;
    pipes.start();
    const std::string json = pipes.dir.file("check.json");
    child_process check = spawn_with_pipes(check_program, {"--quick", "--json", json, pipes.command, pipes.reply});
    ASSERT_TRUE(finish(check, 60s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    expect_all_pass(check.out_text, 6);
    for (const char* rule : {"bytes", "order", "alternation", "period-1", "period-3", "stray"}) {
        EXPECT_NE(check.out_text.find(std::string(rule) + " "), std::string::npos) << rule;
    }
    // What --help and the man page say of --quick is what it ran.
    const std::string ran = listed(rules_in_order(check.out_text));
    child_process help = spawn_with_pipes(check_program, {"--help"});
    ASSERT_TRUE(finish(help, 10s));
    EXPECT_EQ(quick_list_in(help.out_text, "  --quick "), ran) << help.out_text;
    EXPECT_EQ(quick_list_in(man_page_text(), ".B --quick\n"), ran);
    // Not a terminal: no progress line.
    EXPECT_EQ(check.err_text, "");
    std::ifstream file(json);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"passed\": 6,\n  \"failed\": 0,\n  \"not_run\": 0,"), std::string::npos) << text.str();
    struct stat info {};
    ASSERT_EQ(stat(json.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The long run after the quick rules: the sound simulator passes it, probe after probe, and the
// line says how long it ran; a stop in the middle of it is judged on what it saw.
TEST(CheckSimulator, LongRunPassesAndAStopCutsItShort)
{
    simulator_pipes pipes;
    pipes.start();
    // Each interval and answer is held to its own bound in the long run: a tolerance wide enough
    // for a simulator on a busy machine, whose passes oversleep, so that the test shows the rule
    // and not the machine's load.
    child_process check = spawn_with_pipes(
        check_program, {"--quick", "--for", "8s", "--tolerance", "25", pipes.command, pipes.reply});
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    expect_all_pass(check.out_text, 7);
    EXPECT_NE(check.out_text.find(" s of 8 s, "), std::string::npos) << check.out_text;
    EXPECT_NE(check.out_text.find("no fault: periods drift "), std::string::npos) << check.out_text;

    simulator_pipes again;
    again.start();
    const std::string json = again.dir.file("check.json");
    child_process cut = spawn_with_pipes(
        check_program, {"--quick", "--for", "60s", "--tolerance", "25", "--json", json, again.command, again.reply});
    // The quick rules take some 8 s, more than twice that on a slow machine; then the long run.
    std::this_thread::sleep_for(20s);
    ASSERT_TRUE(end_by_signal(cut, SIGTERM, 30s));
    EXPECT_TRUE(WIFSIGNALED(cut.exit_status) && WTERMSIG(cut.exit_status) == SIGTERM) << cut.exit_status;
    EXPECT_NE(cut.out_text.find(" s of 60 s, "), std::string::npos) << cut.out_text;
    EXPECT_NE(cut.out_text.find("; cut short by SIGTERM\n"), std::string::npos) << cut.out_text;
    if (python_missing().empty()) {
        std::string problem;
        const auto read = json_verdicts(json, &problem);
        ASSERT_FALSE(read.empty()) << problem;
        EXPECT_NE(read.at("long-run.detail").find("cut short by SIGTERM"), std::string::npos);
    }
}

// kvo-check on a terminal held by Ctrl-S for three seconds of its run: its progress line is left
// out while the terminal holds it, and no rule waits for it, so that every rule still passes.
TEST(CheckSimulator, ATerminalHeldBackHoldsNoRule)
{
    simulator_pipes pipes;
    pipes.start();
    const std::string program = check_program;
    const std::string command = pipes.command;
    const std::string reply = pipes.reply;
    child_process check = spawn_function_on_pty("kvo-check on a terminal", [&] {
        // The progress line is drawn on a terminal: standard error is the terminal too.
        dup2(STDOUT_FILENO, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), "--quick", command.c_str(), reply.c_str(), nullptr);
    });
    termios settings = terminal_settings(check.terminal_slave.fd);
    settings.c_iflag |= IXON;
    ASSERT_EQ(tcsetattr(check.terminal_slave.fd, TCSANOW, &settings), 0);
    ASSERT_TRUE(wait_for_text(check, stream::out, "kvo-check: bytes", 30s)) << check.out_text;
    send_keys(check, "\x13");
    std::this_thread::sleep_for(3s);
    send_keys(check, "\x11");
    ASSERT_TRUE(finish(check, 60s)) << check.out_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text;
    EXPECT_NE(check.out_text.find("6 rules: 6 passed, 0 failed, 0 not run"), std::string::npos) << check.out_text;
    EXPECT_NE(check.out_text.find("kvo-check: the terminal held the progress line back "), std::string::npos)
        << check.out_text;
}

// The text report on standard output is a report like the files: one that cannot be written
// (a full disk) is said on standard error, and the check ends with 1, not 0.
TEST(CheckSimulator, ATextReportLostIsSaid)
{
    simulator_pipes pipes;
    pipes.start();
    const std::string program = check_program;
    const std::string command = pipes.command;
    const std::string reply = pipes.reply;
    child_process check = spawn_function_on_pty("kvo-check writing to /dev/full", [&] {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), "--quick", command.c_str(), reply.c_str(), nullptr);
    });
    ASSERT_TRUE(finish(check, 60s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 1) << check.err_text;
    EXPECT_EQ(check.err_text,
              "kvo-check: the report on standard output could not be written whole (No space left on device)\n");
}

// A file-size limit cuts the report files short: each is said and taken away, and the check ends
// with 1, not by the SIGXFSZ of its own write (153).
TEST(CheckSimulator, AFileSizeLimitCutsTheReportsNotTheCheck)
{
    simulator_pipes pipes;
    pipes.start();
    const std::string program = check_program;
    const std::string command = pipes.command;
    const std::string reply = pipes.reply;
    const std::string json = pipes.dir.file("r.json");
    const std::string junit = pipes.dir.file("r.xml");
    const std::string page = pipes.dir.file("r.html");
    child_process check = spawn_function_on_pty("kvo-check under a file-size limit", [&] {
        const rlimit one_kib{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &one_kib);
        signal(SIGXFSZ, SIG_DFL);
        execl(program.c_str(), program.c_str(), "--quick", "--json", json.c_str(), "--junit", junit.c_str(), "--html",
              page.c_str(), command.c_str(), reply.c_str(), nullptr);
    });
    ASSERT_TRUE(finish(check, 60s)) << check.err_text;
    EXPECT_TRUE(WIFEXITED(check.exit_status)) << "ended by a signal: " << check.exit_status;
    EXPECT_EQ(exit_code(check), 1) << check.err_text;
    for (const std::string& file : {junit, json, page}) {
        EXPECT_NE(check.err_text.find("kvo-check: " + file + " could not be written whole (File too large): removed\n"),
                  std::string::npos)
            << check.err_text;
        struct stat info {};
        EXPECT_NE(stat(file.c_str(), &info), 0) << file << " left behind";
    }
}

// The one full run: the latency, the periods 2, 4 and 5, the stops and 'b', which ends the simulator.
TEST(CheckSimulator, FullRunPassesAndEndsTheSimulatorLast)
{
    simulator_pipes pipes;
    pipes.start();
    child_process check = spawn_with_pipes(check_program, {pipes.command, pipes.reply});
    ASSERT_TRUE(finish(check, 170s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    // Without --quick the report has 12 rules, against 6 in the quick run.
    expect_all_pass(check.out_text, 12);
    EXPECT_NE(check.out_text.find("pass     bye          the simulator's way: reply 'b', then end of file\n"),
              std::string::npos)
        << check.out_text;
    // The test sends the simulator no signal, so it has to end by itself after the check's 'b'.
    // Waiting first makes sure that there is an exit status to read.
    EXPECT_TRUE(wait_exit(pipes.simulator, 5s));
    EXPECT_EQ(exit_code(pipes.simulator), 0);
}

TEST(CheckSimulator, NoBoardOnThePipes)
{
    simulator_pipes pipes;
    // start() is not called, so the FIFOs exist but no simulator opens them. That gives exit
    // status 3, apart from the 2 of a refused argument.
    child_process check = spawn_with_pipes(check_program, {"--quick", pipes.command, pipes.reply});
    ASSERT_TRUE(finish(check, 30s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 3) << check.out_text << check.err_text;
    EXPECT_EQ(check.err_text, "kvo-check: no board answered on " + pipes.command + " within 5 s\n");
    for (const auto& [name, verdict] : verdicts_of(check.out_text)) {
        EXPECT_EQ(verdict, "not run") << name;
    }
}

TEST(CheckSimulator, Refusals)
{
    simulator_pipes pipes;
    const std::string file = pipes.dir.file("plain");
    std::ofstream(file) << "x";
    const std::string open_fifo = pipes.dir.file("open");
    ASSERT_EQ(mkfifo(open_fifo.c_str(), 0644), 0);
    struct refusal_case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<refusal_case> cases{
        {{"--quick", pipes.dir.file("missing"), pipes.reply}, 2,
         "Cannot open named pipe port " + pipes.dir.file("missing") + "\n"},
        {{"--quick", pipes.command, open_fifo}, 2, "Cannot open named pipe port " + open_fifo + "\n"},
        // A directory for a pipe, with its reason as the controller gives it.
        {{"--quick", pipes.dir.path, pipes.reply}, 2,
         "Cannot open named pipe port " + pipes.dir.path + "\n  it is a directory, not a FIFO\n"},
        {{"--device", file}, 2, "kvo-check: " + file},
        {{"--junit", open_fifo, pipes.command, pipes.reply}, 2, "kvo-check: cannot make " + open_fifo + ": "},
        {{"--tolerance", "x"}, 2,
         "kvo-check: --tolerance x: not a percentage in plain decimal, at least 0.01 and below 100\nTry 'kvo-check --help'.\n"},
    };
    for (const refusal_case& c : cases) {
        child_process check = spawn_with_pipes(check_program, c.args);
        ASSERT_TRUE(finish(check, 30s)) << c.says;
        EXPECT_EQ(exit_code(check), c.status) << c.says << ": " << check.err_text;
        EXPECT_EQ(check.err_text.rfind(c.says, 0), 0u) << check.err_text;
        EXPECT_EQ(check.out_text, "") << "no report before anything ran";
    }
}

// The report of what ran, on stdout and in both files, each file a whole document.
TEST(CheckSimulator, StopSignalReportsWhatRan)
{
    simulator_pipes pipes;
    pipes.start();
    const std::string junit = pipes.dir.file("report.xml");
    const std::string json = pipes.dir.file("report.json");
    child_process check =
        spawn_with_pipes(check_program, {"--junit", junit, "--json", json, pipes.command, pipes.reply});
    // The simulator says hello to the first contact: the check is past its start.
    ASSERT_TRUE(wait_for_text(pipes.simulator, stream::out, "hello\n", 10s)) << check.err_text;
    ASSERT_TRUE(end_by_signal(check, SIGINT, 30s));
    ASSERT_TRUE(WIFSIGNALED(check.exit_status)) << check.out_text << check.err_text;
    EXPECT_EQ(WTERMSIG(check.exit_status), SIGINT);
    EXPECT_NE(check.out_text.find("not run: stopped by SIGINT"), std::string::npos) << check.out_text;
    EXPECT_NE(totals_of(check.out_text).find("12 rules: "), std::string::npos) << check.out_text;
    EXPECT_EQ(verdicts_of(check.out_text).size(), 12u) << check.out_text;

    const reports_read read = read_reports(junit, json, check.out_text);
    if (!read.python_missing.empty()) {
        GTEST_SKIP() << read.python_missing;
    }
    ASSERT_EQ(read.disagreement, "");
    EXPECT_EQ(read.xml.at("suite.tests"), "12");
    EXPECT_EQ(read.xml.at("suite.errors"), "0") << "a stop is the user's, not the board's fault";
    EXPECT_EQ(read.json.at("error"), "null");
}

}  // namespace
