// The whole check against boards of the test's own on a pseudo-terminal (check_pty_board.h): a
// sound board passes behind a road of 0, 2 or 4 ms of constant delay, with and without 2 ms of a
// USB bridge's jitter; a board slow or late by its own fault fails the rule that shows it: reads
// every second or every fifth pass (the order and the latency), answers a pass after its read (the
// road's share), stops a pass late (the stop). And a board's start state: its LED left off passes,
// unless the check is told that the board is fresh.
//
// The runs of a table go side by side, each on its own pseudo-terminal: they wait on the boards'
// periods, not on the processor, and together take one run's time of the test command's.

#include "check_e2e_support.h"
#include "check_pty_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <unistd.h>

using namespace check_test;

namespace {

const std::vector<std::string> full_rules{"bytes",    "order",    "latency",  "alternation", "period-1", "period-2",
                                          "period-3", "period-4", "period-5", "stop",        "bye",      "stray"};
const std::vector<std::string> quick_rules{"bytes", "order", "alternation", "period-1", "period-3", "stray"};

struct road_case {
    const char* name;
    pty_road road;
    board_habits habits;
    int status;
    std::map<std::string, std::string> others;  // the rules that do not pass
    std::string says;                           // in the report
    std::vector<std::string> options;           // before --device; none: the full run
};

// One case's run: its board, and kvo-check on it with a JSON report.
struct road_run {
    const road_case* what;
    temp_dir dir{"kvo-check-road"};
    std::string json = dir.file("check.json");
    pty_played_board board;
    child_process check;
};

std::string text_of(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every rule of the run passes but those the case names.
std::map<std::string, std::string> verdicts_owed(const road_case& c)
{
    std::map<std::string, std::string> verdicts;
    for (const std::string& rule : c.options.empty() ? full_rules : quick_rules) {
        const auto other = c.others.find(rule);
        verdicts[rule] = other != c.others.end() ? other->second : "pass";
    }
    return verdicts;
}

// Starts every case's board and check at once, waits for the ends within one run's bound, and
// judges each report.
void run_side_by_side(const std::vector<road_case>& cases)
{
    std::vector<std::unique_ptr<road_run>> runs;
    child_set children;
    for (const road_case& c : cases) {
        auto run = std::make_unique<road_run>();
        run->what = &c;
        run->board = play_pty_board(c.road, c.habits);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--json", run->json, "--device", run->board.device});
        run->check = spawn_with_pipes(check_program, args);
        children.insert(children.end(), {&run->check, &run->board.process});
        runs.push_back(std::move(run));
    }
    const auto deadline = std::chrono::steady_clock::now() + 170s;
    const auto any_running = [&] {
        for (const auto& run : runs) {
            if (child_running(run->check)) {
                return true;
            }
        }
        return false;
    };
    while (any_running() && std::chrono::steady_clock::now() < deadline) {
        pump(children, -1, std::min(std::chrono::steady_clock::now() + 100ms, deadline));
    }
    for (const auto& run : runs) {
        const road_case& c = *run->what;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(finish(run->check, 5s)) << run->check.out_text << run->check.err_text;
        const std::string& report = run->check.out_text;
        EXPECT_EQ(exit_code(run->check), c.status) << report << run->check.err_text;
        EXPECT_EQ(verdicts_of(report), verdicts_owed(c)) << report;
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        // The report's figures, the latency's road share among them in the JSON too.
        const std::string json = text_of(run->json);
        if (c.options.empty()) {
            EXPECT_NE(json.find("\"road_ms\": "), std::string::npos) << json;
        }
        std::printf("%s:\n%s", c.name, report.c_str());
    }
}

TEST(CheckRoad, SoundBoardsPassBehindEveryRoad)
{
    const std::vector<road_case> cases{
        {"no road", {0, 0}, {}, 0, {}, "pass     latency ", {}},
        {"2 ms", {2000, 0}, {}, 0, {}, "the road's share 2.", {}},
        {"4 ms", {4000, 0}, {}, 0, {}, "the road's share 4.", {}},
        {"2 ms of jitter", {0, 2000}, {}, 0, {}, "2 ms for the road's jitter", {}},
        {"2 ms and 2 ms of jitter", {2000, 2000}, {}, 0, {}, "2 ms for the road's jitter", {}},
        {"4 ms and 2 ms of jitter", {4000, 2000}, {}, 0, {}, "2 ms for the road's jitter", {}},
    };
    run_side_by_side(cases);
}

TEST(CheckRoad, BoardsSlowByTheirOwnFaultFailTheirRule)
{
    const std::map<std::string, std::string> half_as_fast{{"order", "FAIL"}, {"latency", "FAIL"}};
    const std::vector<road_case> cases{
        // Half as fast as one command per pass: the replies to commands that wait come 20 ms
        // apart, which no road that keeps the bytes' order makes of one per pass, and the answers
        // wait a whole pass on average, twice what the protocol gives.
        {"every second pass", {0, 0}, {2}, 1, half_as_fast, "the mean above the road", {}},
        {"every second pass behind 4 ms and 2 ms of jitter", {4000, 2000}, {2}, 1, half_as_fast,
         "the mean above the road", {}},
        {"every fifth pass", {0, 0}, {5}, 1, half_as_fast, "answered slower than one per pass", {}},
        {"a pass after its read", {0, 0}, {1, true}, 1, {{"latency", "FAIL"}}, "the road's share over 7.5 ms", {}},
        {"stops a pass late", {2000, 2000}, {1, false, true}, 1, {{"stop", "FAIL"}}, "1 events within ", {}},
    };
    run_side_by_side(cases);
}

// A full run behind a road, on the device's own name `link` (a symbolic link to its pseudo-
// terminal, as /dev/serial/by-id names a board whatever its tty), with `options` after the JSON
// report's.
child_process full_run_on(const std::string& link, const pty_road& road,
                          const std::vector<std::string>& options, pty_played_board* board)
{
    *board = play_pty_board(road, board_habits{});
    unlink(link.c_str());
    EXPECT_EQ(symlink(board->device.c_str(), link.c_str()), 0);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--device", link});
    child_process check = spawn_with_pipes(check_program, args);
    EXPECT_TRUE(finish(check, 170s)) << check.err_text;
    return check;
}

// The same board whose answers come 3 ms later than in its report before: every rule still
// passes (a constant delay is the road's share), but the answers' mean is worse beyond the noise,
// and the check fails.
TEST(CheckRoad, AnswersThreeMillisecondsLaterAreWorseThanBefore)
{
    temp_dir dir{"kvo-check-later"};
    const std::string link = dir.file("board");
    const std::string before = dir.file("before.json");
    pty_played_board first_board;
    child_process first = full_run_on(link, {0, 0}, {"--json", before}, &first_board);
    ASSERT_EQ(exit_code(first), 0) << first.out_text << first.err_text;
    pty_played_board later_board;
    child_process later = full_run_on(link, {3000, 0}, {"--compare", before}, &later_board);
    EXPECT_EQ(exit_code(later), 1) << later.out_text << later.err_text;
    std::map<std::string, std::string> all_pass;
    for (const std::string& rule : full_rules) {
        all_pass[rule] = "pass";
    }
    EXPECT_EQ(verdicts_of(later.out_text), all_pass) << later.out_text;
    EXPECT_NE(later.out_text.find("\nworse    latency      mean_ms "), std::string::npos) << later.out_text;
    EXPECT_NE(later.out_text.find(": 1 worse, "), std::string::npos) << later.out_text;
}

// A board whose LED an earlier blink left off: its events alternate from 'x', which passes and is
// said, unless the check is told that the board has just been reset.
TEST(CheckStartState, LedLeftOffPassesUnlessTheBoardIsSaidToBeFresh)
{
    const board_habits left_off{1, false, false, true};
    const std::vector<road_case> cases{
        {"LED left off", {}, left_off, 0, {},
         "events alternate from 'x', across e, s and a new period (the LED was off at the start", {"--quick"}},
        {"LED left off, said fresh", {}, left_off, 1, {{"alternation", "FAIL"}},
         "the first event is 'x', not 'o', on a board said to be fresh (--fresh)", {"--quick", "--fresh"}},
        {"fresh, said fresh", {}, {}, 0, {}, "events alternate from 'o'", {"--quick", "--fresh"}},
    };
    run_side_by_side(cases);
}

}  // namespace
