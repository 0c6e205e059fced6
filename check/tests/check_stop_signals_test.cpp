// kvo-check on a board's serial line, a sound board of the test's on a pseudo-terminal, ended in the
// middle of its run by each signal whose default action ends a program from outside: the line's
// settings are back as they were before it opened the line, the report on standard output and both
// report files are whole documents that say where it stopped, and it ends by that signal.

#include "check_e2e_support.h"
#include "check_sound_board.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include <sys/wait.h>

using namespace check_test;

namespace {

// Written out here rather than taken from host/: a signal left out there must fail this table.
// SIGPIPE is not among them: kvo-check ignores it, for a board that ends.
const int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,  SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX,
};

std::string name_of(int signal_number)
{
    if (signal_number == SIGRTMIN) {
        return "RTMIN";
    }
    if (signal_number == SIGRTMAX) {
        return "RTMAX";
    }
    return sigabbrev_np(signal_number);
}

// What the reports say of a rule cut short by the signal.
std::string stopped_by(int signal_number)
{
    const std::string name = name_of(signal_number);
    return "not run: stopped by SIG" +
           (name == "RTMAX" ? "RTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN) : name == "RTMIN" ? "RTMIN+0" : name);
}

struct CheckStopSignal : testing::TestWithParam<int> {};

TEST_P(CheckStopSignal, PutsTheLineBackAndFinishesTheReports)
{
    const int signal_number = GetParam();
    const no_core_dumps guard;
    const pty_sound_board board;
    const std::string& path = board.pty.slave_path;
    const termios before = terminal_settings(board.pty.slave.fd);
    temp_dir dir{"kvo-check-stop"};
    const std::string junit = dir.file("report.xml");
    const std::string json = dir.file("report.json");
    child_process check = spawn_with_pipes(check_program, {"--junit", junit, "--json", json, "--device", path});
    // Said once the line is open and set: the rules run from here on.
    ASSERT_TRUE(wait_for_text(check, stream::err, "kvo-check: board on " + path, 20s)) << check.err_text;
    ASSERT_NE(terminal_settings_difference(before, terminal_settings(board.pty.slave.fd)), "")
        << "the line was not set";

    ASSERT_TRUE(end_by_signal(check, signal_number, 30s)) << "still running after SIG" << name_of(signal_number);
    ASSERT_TRUE(WIFSIGNALED(check.exit_status)) << "wait status " << check.exit_status << "\n" << check.err_text;
    EXPECT_EQ(WTERMSIG(check.exit_status), signal_number);
    EXPECT_EQ(terminal_settings_difference(before, terminal_settings(board.pty.slave.fd)), "") << "the line not back";
    // A signal before the board's first answer stops every rule before it begins.
    EXPECT_TRUE(check.out_text.find(stopped_by(signal_number)) != std::string::npos ||
                check.out_text.find("not run: stopped before the board answered") != std::string::npos)
        << check.out_text;
    EXPECT_NE(totals_of(check.out_text), "") << check.out_text;

    const reports_read read = read_reports(junit, json, check.out_text);
    if (!read.python_missing.empty()) {
        GTEST_SKIP() << read.python_missing;
    }
    ASSERT_EQ(read.disagreement, "");
    EXPECT_NE(read.xml.at("suite.skipped"), "0") << "nothing marked as stopped";
    EXPECT_NE(read.json.at("not_run"), "0") << "nothing marked as stopped";
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, CheckStopSignal, testing::ValuesIn(ending_signals),
                         [](const testing::TestParamInfo<int>& info) { return name_of(info.param); });

}  // namespace
