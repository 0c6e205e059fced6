// kvo-check --html run for real: against the simulator on FIFOs, a sound board of the test's own
// on a pseudo-terminal (--device) and the same through ser2net (rfc2217://), stopped by a signal,
// and with no board at all. Each page is
// checked as HTML5 by tidy and html5lib, each of its pictures as XML by xmllint, and the
// simulator's is opened in headless Chromium, which must load it without a console message.

#include "check_e2e_support.h"
#include "check_pty_board.h"
#include "check_sound_board.h"
#include "ser2net_server.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>

using namespace check_test;

namespace {

bool has(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// A private directory with the two FIFOs, and where the page goes.
struct page_dir {
    // Members are initialised in the order they are declared, so the directory has to stay first:
    // the three paths below are made by calls on it. It is also destroyed last.
    temp_dir dir{"kvo-check-page"};
    std::string command = dir.fifo("command");
    std::string reply = dir.fifo("reply");
    // Only a path: the check itself has to create the page.
    std::string page = dir.file("check.html");
};

TEST(CheckHtmlPage, SimulatorOnFifos)
{
    // Declared ahead of the child processes, so it is destroyed after them and the directory
    // outlasts whatever still has its pipes open.
    const page_dir d;
    child_process simulator = spawn_with_pipes(simulator_path(), {d.command, d.reply});
    const std::string& page = d.page;
    const std::string json = d.dir.file("check.json");
    // Both reports come from one run, so the page and the JSON file describe the same
    // measurements.
    child_process check =
        spawn_with_pipes(check_program, {"--quick", "--html", page, "--json", json, d.command, d.reply});
    // Fatal on a timeout, since neither the exit code nor the report files mean anything until the
    // check has ended.
    ASSERT_TRUE(finish(check, 60s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    const std::string html = read_file(page);
    EXPECT_TRUE(has(html, "&#10003; pass: all 6 rules passed")) << html;
    EXPECT_TRUE(has(html, "<p class=\"status\">Exit status 0</p>"));
    EXPECT_TRUE(has(html, "<dt>Road</dt><dd>FIFOs;"));
    EXPECT_TRUE(has(html, "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"timeline\""));
    // The space after the class name matters: a marked fault is written as class="fault
    // stray_byte", the kind following the space, so this one piece rules out every kind.
    EXPECT_FALSE(has(html, "class=\"fault ")) << "no fault on a sound board's time line";

    // A missing Python leaves out this block alone; the checks of the page below still run.
    const std::string missing_python = python_missing();
    if (missing_python.empty()) {
        std::string problem;
        const auto from_json = json_verdicts(json, &problem);
        ASSERT_FALSE(from_json.empty()) << problem;
        EXPECT_EQ(from_json.at("period-1.samples"), "30") << "every interval, not only the summary";
        EXPECT_EQ(from_json.at("period-3.samples"), "10");
        EXPECT_EQ(from_json.at("bytes.samples"), "0");
        EXPECT_EQ(from_json.at("faults"), "");
    }
    // Ahead of the Chromium skip on purpose: GTEST_SKIP returns from the test, and nothing after
    // it would run.
    EXPECT_SOUND_PAGE(page);
    const std::string missing = chromium_missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    EXPECT_EQ(chromium_problems(page, d.dir.file("chromium")), "");
}

// The long run and the comparison with a report before on one page: both sections there, the
// page sound, and Chromium opens it without a word.
TEST(CheckHtmlPage, LongRunAndComparison)
{
    const page_dir d;
    // The baseline for the second run. It is made without --for or --tolerance, and the comparison
    // has to accept it all the same.
    const std::string before = d.dir.file("before.json");
    {
        // The inner scope ends this simulator before the next one opens the same FIFOs; otherwise
        // two boards would share one command pipe and split its bytes between them.
        child_process simulator = spawn_with_pipes(simulator_path(), {d.command, d.reply});
        child_process first = spawn_with_pipes(check_program, {"--quick", "--json", before, d.command, d.reply});
        ASSERT_TRUE(finish(first, 60s)) << first.err_text;
        ASSERT_EQ(exit_code(first), 0) << first.out_text << first.err_text;
    }
    // The same FIFOs again, not fresh ones: the check refuses a baseline whose command path
    // differs as a report of another board, and would exit with 2.
    child_process simulator = spawn_with_pipes(simulator_path(), {d.command, d.reply});
    child_process check = spawn_with_pipes(
        check_program,
        {"--quick", "--for", "8s", "--tolerance", "25", "--compare", before, "--html", d.page, d.command, d.reply});
    // The 8 s long run comes on top of the quick rules, hence a longer limit than the 60 s of the
    // first run.
    ASSERT_TRUE(finish(check, 90s)) << check.err_text;
    // Status 0 covers the comparison too, as a figure worse than the baseline fails the check even
    // when every rule passes.
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    const std::string html = read_file(d.page);
    EXPECT_TRUE(has(html, "The long run</h2>")) << html;
    EXPECT_TRUE(has(html, "Against the run before")) << html;
    EXPECT_SOUND_PAGE(d.page);
    const std::string missing = chromium_missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    EXPECT_EQ(chromium_problems(d.page, d.dir.file("chromium")), "");
}

TEST(CheckHtmlPage, SoundBoardOnADevice)
{
    pty_played_board board = play_pty_board(pty_road{}, board_habits{});
    const page_dir d;
    const std::string& page = d.page;
    // The device takes the place of both pipes, so only the directory and the page path of the
    // fixture are used here.
    child_process check = spawn_with_pipes(check_program, {"--quick", "--html", page, "--device", board.device});
    ASSERT_TRUE(finish(check, 60s)) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    const std::string html = read_file(page);
    EXPECT_TRUE(has(html, "<dt>Road</dt><dd>serial device;")) << html;
    EXPECT_TRUE(has(html, "id=\"timeline\""));
    EXPECT_TRUE(has(html, "<p class=\"status\">Exit status 0</p>"));
    EXPECT_SOUND_PAGE(page);
}

TEST(CheckHtmlPage, SoundBoardOnTheNetwork)
{
    if (ser2net_program().empty()) {
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps firmware)";
    }
    const page_dir d;
    pty_sound_board board;
    // The bytes go from the check over RFC 2217 to ser2net, and from there through the
    // pseudo-terminal to the board. The server is declared after the board, whose terminal it
    // holds open.
    ser2net_server server = start_ser2net(d.dir, board.pty.slave_path);
    const std::string& page = d.page;
    child_process check =
        spawn_with_pipes(check_program, {"--quick", "--html", page, "--device", server.rfc2217_address()});
    // The result is kept rather than asserted at once: a fatal assertion returns from the test,
    // and the server would not be stopped by the call below.
    const bool finished = finish(check, 90s);
    stop_ser2net(server);
    ASSERT_TRUE(finished) << check.err_text;
    EXPECT_EQ(exit_code(check), 0) << check.out_text << check.err_text;
    const std::string html = read_file(page);
    EXPECT_TRUE(has(html, "<dt>Road</dt><dd>network, RFC 2217 (rfc2217://);")) << html;
    EXPECT_TRUE(has(html, "<p class=\"status\">Exit status 0</p>"));
    EXPECT_SOUND_PAGE(page);
}

TEST(CheckHtmlPage, StoppedBySignal)
{
    const page_dir d;
    child_process simulator = spawn_with_pipes(simulator_path(), {d.command, d.reply});
    const std::string& page = d.page;
    // Without --quick, so that the run is still under way when the signal comes.
    child_process check = spawn_with_pipes(check_program, {"--html", page, d.command, d.reply});
    // The simulator says hello to the first contact: the check is past its start.
    ASSERT_TRUE(wait_for_text(simulator, stream::out, "hello\n", 10s)) << check.err_text;
    ASSERT_TRUE(end_by_signal(check, SIGINT, 30s));
    // The check has to die of the signal itself, not exit with a number. The 130 on the page is
    // what a shell makes of that: 128 plus 2 for SIGINT.
    ASSERT_TRUE(WIFSIGNALED(check.exit_status)) << check.out_text << check.err_text;
    const std::string html = read_file(page);
    EXPECT_TRUE(has(html, "stopped by SIGINT: ")) << html;
    EXPECT_TRUE(has(html, "kvo-check ends by the signal (a shell shows status 130)"));
    EXPECT_TRUE(has(html, "not run: stopped by SIGINT"));
    EXPECT_SOUND_PAGE(page);
}

TEST(CheckHtmlPage, NoBoard)
{
    const page_dir d;
    const std::string& page = d.page;
    // Nothing opens the other end of either FIFO, so the check has to give up by itself after its
    // 5 s wait, well inside the 30 s allowed.
    child_process check = spawn_with_pipes(check_program, {"--quick", "--html", page, d.command, d.reply});
    ASSERT_TRUE(finish(check, 30s)) << check.err_text;
    // 3 keeps a board that never answered apart from 1, a rule that failed, and 2, a run that was
    // refused.
    EXPECT_EQ(exit_code(check), 3) << check.out_text << check.err_text;
    const std::string html = read_file(page);
    EXPECT_TRUE(has(html, "ERROR: no board was checked: no board answered on " + d.command + " within 5 s")) << html;
    EXPECT_TRUE(has(html, "<p class=\"status\">Exit status 3</p>"));
    EXPECT_TRUE(has(html, "not run: no board"));
    EXPECT_TRUE(has(html, "No byte went to the board or came from it: no time line.")) << "no board opened the pipe";
    EXPECT_SOUND_PAGE(page);
}

}  // namespace
