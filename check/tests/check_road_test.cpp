// The whole check against boards of the test's own on a pseudo-terminal (check_pty_board.h): a
// sound board passes behind a road of 0, 2 or 4 ms of constant delay, with and without 2 ms of a
// USB bridge's jitter; a board slow or late by its own fault fails the rule that shows it: reads
// every second or every fifth pass (the order and the latency), answers a pass after its read (the
// road's share), stops a pass late (the stop). And a board's start state: its LED left off passes,
// unless the check is told that the board is fresh.

#include "check_e2e_support.h"
#include "check_pty_board.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

using namespace check_test;

namespace {

const std::vector<std::string> full_rules{"bytes",    "order",    "latency",  "alternation", "period-1", "period-2",
                                          "period-3", "period-4", "period-5", "stop",        "bye",      "stray"};
const std::vector<std::string> quick_rules{"bytes", "order", "alternation", "period-1", "period-3", "stray"};

// Every rule of `rules` passes but those named.
std::map<std::string, std::string> all_but(const std::vector<std::string>& rules,
                                           std::map<std::string, std::string> others)
{
    std::map<std::string, std::string> verdicts;
    for (const std::string& rule : rules) {
        verdicts[rule] = others.count(rule) != 0 ? others[rule] : "pass";
    }
    return verdicts;
}

struct road_case {
    const char* name;
    pty_road road;
    board_habits habits;
    int status;
    std::map<std::string, std::string> others;  // the full run's rules that do not pass
    std::string says;                           // in the report
};

// ctest names a case by its board, not by its figures.
void PrintTo(const road_case& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<road_case> road_cases{
    {"Delay0", {0, 0}, {}, 0, {}, "pass     latency "},
    {"Delay2", {2000, 0}, {}, 0, {}, "the road's share 2."},
    {"Delay4", {4000, 0}, {}, 0, {}, "the road's share 4."},
    {"Delay0Jitter2", {0, 2000}, {}, 0, {}, "2 ms for the road's jitter"},
    {"Delay2Jitter2", {2000, 2000}, {}, 0, {}, "2 ms for the road's jitter"},
    {"Delay4Jitter2", {4000, 2000}, {}, 0, {}, "2 ms for the road's jitter"},
    // Half as fast as one command per pass: the replies to commands that wait come 20 ms apart,
    // which no road that keeps the bytes' order makes of one per pass, and the answers wait a
    // whole pass on average, twice what the protocol gives.
    {"EverySecondPass", {0, 0}, {2}, 1, {{"order", "FAIL"}, {"latency", "FAIL"}}, "the mean above the road"},
    {"EverySecondPassBehind4msAndJitter", {4000, 2000}, {2}, 1, {{"order", "FAIL"}, {"latency", "FAIL"}},
     "the mean above the road"},
    {"EveryFifthPass", {0, 0}, {5}, 1, {{"order", "FAIL"}, {"latency", "FAIL"}}, "answered slower than one per pass"},
    {"AnswersAPassAfterItsRead", {0, 0}, {1, true}, 1, {{"latency", "FAIL"}}, "the road's share over 7.5 ms"},
    {"StopsAPassLate", {2000, 2000}, {1, false, true}, 1, {{"stop", "FAIL"}}, "1 events within "},
};

class CheckRoad : public testing::TestWithParam<road_case> {};

TEST_P(CheckRoad, FullRunJudgesTheBoardNotTheRoad)
{
    const road_case& c = GetParam();
    temp_dir dir{"kvo-check-road"};
    pty_played_board board = play_pty_board(c.road, c.habits);
    const std::string json = dir.file("check.json");
    child_process check = spawn_with_pipes(check_program, {"--json", json, "--device", board.device});
    ASSERT_TRUE(finish(check, 170s)) << check.out_text << check.err_text;
    EXPECT_EQ(exit_code(check), c.status) << check.out_text << check.err_text;
    EXPECT_EQ(verdicts_of(check.out_text), all_but(full_rules, c.others)) << check.out_text;
    EXPECT_NE(check.out_text.find(c.says), std::string::npos) << check.out_text;
    // The road's share is a figure of the latency's in the JSON report as well.
    std::ifstream file(json);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("\"road_ms\": "), std::string::npos) << text.str();
    // The figures behind this road, for a reader of the test's log.
    std::printf("%s", check.out_text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Roads, CheckRoad, testing::ValuesIn(road_cases),
                         [](const testing::TestParamInfo<road_case>& info) { return std::string(info.param.name); });

// A board whose LED an earlier blink left off: its events alternate from 'x', which passes and is
// said, unless the check is told that the board has just been reset.
TEST(CheckStartState, LedLeftOffPassesUnlessTheBoardIsSaidToBeFresh)
{
    for (const bool fresh : {false, true}) {
        pty_played_board board = play_pty_board({}, {1, false, false, true});
        std::vector<std::string> args{"--quick", "--device", board.device};
        if (fresh) {
            args.insert(args.begin(), "--fresh");
        }
        child_process check = spawn_with_pipes(check_program, args);
        ASSERT_TRUE(finish(check, 90s)) << check.out_text << check.err_text;
        EXPECT_EQ(exit_code(check), fresh ? 1 : 0) << check.out_text << check.err_text;
        EXPECT_EQ(verdicts_of(check.out_text), all_but(quick_rules, fresh ? std::map<std::string, std::string>{
                                                                               {"alternation", "FAIL"}}
                                                                         : std::map<std::string, std::string>{}))
            << check.out_text;
        EXPECT_NE(check.out_text.find(fresh ? "the first event is 'x', not 'o', on a board said to be fresh (--fresh)"
                                            : "events alternate from 'x', across e, s and a new period (the LED "
                                              "was off at the start"),
                  std::string::npos)
            << check.out_text;
    }
}

}  // namespace
