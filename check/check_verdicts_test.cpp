// Each rule's verdict on recorded bytes and times, case by case, and the protocol the check
// expects, against the board's own table of replies.

#include "check_protocol.h"
#include "check_verdicts.h"
#include "expected_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds recorded bytes and microsecond times to the judge functions and compares what they write
// into a rule_result. A table-driven test turns each row into the judge's input, judges it into a
// new result and names the row when an expectation fails. replies_at and answers_of build timed
// input, and figure_of reads a figure back by its name. The tests share no changing state, so they
// can run in any order. Times are in microseconds, and this constant converts to them: 230 * ms is
// 230000. A board pass is 10000 in these tables.
constexpr long long ms = 1000;


// Looks the figure up by name, so a test does not depend on the order in which a judge adds its
// figures. A missing name records a failure but does not stop the test; the -1 only gives the
// caller something to compare, and the test has failed by then whatever that comparison says.
double figure_of(const rule_result& result, const std::string& name)
{
    for (std::size_t i = 0; i < result.figure_count; ++i) {
        if (name == result.figures[i].name) {
            return result.figures[i].value;
        }
    }
    ADD_FAILURE() << "no figure " << name;
    return -1;
}

TEST(CheckProtocol, RepliesAreTheBoardsTable)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(expected_reply(static_cast<unsigned char>(value)), board_test::expected_replies[value]) << value;
    }
}

TEST(CheckProtocol, KindOfEveryByte)
{
    for (int value = 0; value < 256; ++value) {
        // 'b' belongs here although judge_bytes leaves it out of its table: as a received byte it
        // is the reply to a 'b' command. Zero is not found, since std::string::find does not
        // search the terminator, so it is expected to be a stray.
        const std::string replies = "abfhi";
        const received_kind expected = value == 'o' || value == 'x'                            ? received_kind::event
                                       : replies.find(static_cast<char>(value)) != std::string::npos ? received_kind::reply
                                                                                                : received_kind::stray;
        EXPECT_EQ(kind_of(static_cast<unsigned char>(value)), expected) << value;
    }
}

// A batch's answers from what came other than events: a stray byte answers in the place of a
// missing reply, and is one more beside a full set.
struct batch_case {
    const char* what;
    std::string came;
    std::size_t commands;
    // One entry per command, so its length must equal `commands`; the comparison of whole vectors
    // fails otherwise.
    std::vector<int> answers;
};

TEST(CheckVerdicts, BatchAnswers)
{
    // The rows with a stray differ in the number of true replies. "aAf" holds two replies for
    // three commands, so 'A' takes the second place; the four-byte row holds three replies, so
    // 0x07 is passed over. That literal is written in two pieces because a hex escape takes every
    // hex digit after it, and the 'a' and 'f' would become part of the escape.
    const std::vector<batch_case> cases{
        {"all replies", "aaf", 3, {'a', 'a', 'f'}},
        {"a stray in the place of one", "aAf", 3, {'a', 'A', 'f'}},
        {"a stray beside all", "a\x07" "af", 3, {'a', 'a', 'f'}},
        {"one missing at the end", "aa", 3, {'a', 'a', reply_none}},
        {"nothing", "", 2, {reply_none, reply_none}},
        {"more than asked", "aaaa", 2, {'a', 'a'}},
    };
    for (const batch_case& c : cases) {
        // -9 is neither a byte nor one of the reply markers, so an entry that assign_batch_answers
        // leaves unwritten shows up as a mismatch, even where reply_none is expected.
        std::vector<int> answers(c.commands, -9);
        assign_batch_answers(reinterpret_cast<const unsigned char*>(c.came.data()), c.came.size(), c.commands,
                             answers.data());
        EXPECT_EQ(answers, c.answers) << c.what;
    }
}

// The right table, with one change made by `fault`.
struct bytes_case {
    const char* what;
    int value;
    // An int, so that 0xE9 stays 233 and cannot be mistaken for a negative marker. -3 is distinct
    // from reply_none (-1) and reply_not_sent (-2), which are real table entries.
    int reply;  // what came for `value`; -3 for no change
    int extra;
    verdict outcome;
    std::string detail;
};

TEST(CheckVerdicts, Bytes)
{
    // 255 is the 256 byte values less 'b'. A wrong reply and a missing one are counted apart, and
    // the text names the byte, what came and what was owed. Unprintable bytes and the quote itself
    // are expected in hex, so that the quoted character stays readable. The last row leaves the
    // table right and fails on `extra` alone.
    const std::vector<bytes_case> cases{
        {"all right", 'A', -3, 0, verdict::pass, "255 byte values, each answered once and right"},
        {"a wrong reply", 'A', 'a', 0, verdict::fail, "'A' answered 'a', not 'f'; 1 wrong, 0 missing of 255"},
        {"an unprintable one", 0x0A, 'h', 0, verdict::fail, "'\\x0a' answered 'h', not 'f'; 1 wrong, 0 missing of 255"},
        {"a stray byte for a reply", '5', 'A', 0, verdict::fail, "'5' answered 'A', not 'a'; 1 wrong, 0 missing of 255"},
        {"a byte of no character", '5', 0xE9, 0, verdict::fail,
         "'5' answered '\\xe9', not 'a'; 1 wrong, 0 missing of 255"},
        {"a quote", '5', '\'', 0, verdict::fail, "'5' answered '\\x27', not 'a'; 1 wrong, 0 missing of 255"},
        {"a missing reply", 'e', reply_none, 0, verdict::fail, "'e' got no reply (owed 'a'); 0 wrong, 1 missing of 255"},
        {"one too many", 'A', -3, 1, verdict::fail, "1 replies more than the 255 bytes sent"},
    };
    for (const bytes_case& c : cases) {
        int table[256];
        for (int v = 0; v < 256; ++v) {
            // The cast keeps a table entry within 0 to 255, so that no expected reply can look
            // like one of the negative markers.
            table[v] = v == 'b' ? reply_not_sent : static_cast<unsigned char>(board_test::expected_replies[v]);
        }
        if (c.reply != -3) {
            table[c.value] = c.reply;
        }
        rule_result result;
        judge_bytes(table, c.extra, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(std::string(result.detail), c.detail) << c.what;
    }
}

// Gives each byte a time, starting at one second and going through `gaps_us` in a circle. Nine
// bytes with gaps {0, 10000} get eight gaps, 0, 10000, 0, 10000 and so on, which is two replies
// per pass. `gaps_us` must not be empty when there are two bytes or more, since its size is the
// divisor; empty `bytes` give an empty vector.
std::vector<timed_byte> replies_at(const std::string& bytes, const std::vector<long long>& gaps_us)
{
    std::vector<timed_byte> out;
    long long at = 1000 * ms;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        at += i == 0 ? 0 : gaps_us[(i - 1) % gaps_us.size()];
        out.push_back({at, static_cast<unsigned char>(bytes[i])});
    }
    return out;
}

TEST(CheckVerdicts, Order)
{
    // The right replies are "hafhafhaf": 'h' answers itself, '3', 'e' and 's' are owed 'a', and
    // '?' is owed 'f'. Neighbouring replies always differ, so a swap of two cannot go unseen.
    const std::string sent = "h3?he?hs?";
    struct order_case {
        const char* what;
        std::string replies;
        std::vector<long long> gaps_us;
        verdict outcome;
        std::string starts;
    };
    // With a pass of 10 ms and a tolerance of 5 %, the shortest p50 gap allowed is 10 - 2 - 0.5 =
    // 7.5 ms, which the rows at 7.6 and 7.4 ms enclose. Where two gaps alternate there are four of
    // each, and p50 is the lower: 8.0 for {8000, 12000}. The stall leaves p50 at 10 ms and fails
    // on p99 alone, 40 ms against three passes.
    const std::vector<order_case> cases{
        {"one per pass", "hafhafhaf", {10100}, verdict::pass, "9 commands at once, answered in order: gap p50 10.1 ms"},
        {"two per pass", "hafhafhaf", {0, 10000}, verdict::fail, "answered faster than one per pass: gap p50 0.0 ms"},
        {"slower", "hafhafhaf", {20000}, verdict::fail, "answered slower than one per pass"},
        {"one stall of four passes", "hafhafhaf", {10000, 10000, 10000, 40000}, verdict::fail,
         "answered slower than one per pass"},
        {"one per pass, 2 ms of the road's jitter", "hafhafhaf", {8000, 12000}, verdict::pass,
         "9 commands at once, answered in order: gap p50 8.0 ms"},
        {"just within the jitter allowed", "hafhafhaf", {7600, 12400}, verdict::pass, "9 commands at once"},
        {"just beyond it", "hafhafhaf", {7400, 12600}, verdict::fail, "answered faster than one per pass"},
        {"two per pass behind the same jitter", "hafhafhaf", {2000, 8000}, verdict::fail,
         "answered faster than one per pass: gap p50 2.0 ms"},
        {"every second pass", "hafhafhaf", {20000}, verdict::fail, "answered slower than one per pass: gap p50 20.0"},
        {"every second pass, 2 ms of jitter", "hafhafhaf", {18000, 22000}, verdict::fail,
         "answered slower than one per pass: gap p50 18.0"},
        {"swapped", "ahfhafhaf", {10000}, verdict::fail, "reply 1 of 9 is 'a', owed 'h' for 'h': out of order"},
        {"short", "hafh", {10000}, verdict::fail, "4 replies to 9 commands"},
    };
    for (const order_case& c : cases) {
        const std::vector<timed_byte> replies = replies_at(c.replies, c.gaps_us);
        rule_result result;
        judge_order(reinterpret_cast<const unsigned char*>(sent.data()), sent.size(), replies.data(), replies.size(), 5,
                    &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        // rfind with position 0 can match only at the start, so this is a prefix test; a row may
        // leave out the figures at the end of the line.
        EXPECT_EQ(std::string(result.detail).rfind(c.starts, 0), 0u) << c.what << ": " << result.detail;
    }
}

TEST(CheckVerdicts, Latency)
{
    struct latency_case {
        const char* what;
        std::vector<long long> latencies_us;
        std::size_t count;
        verdict outcome;
        std::string contains;
    };
    // These ten waits add up to 50000, so the mean is 5.00 ms however often the whole list is
    // repeated.
    const std::vector<long long> spread{500, 1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500, 9500};
    // The third row lists 50 waits, one of them 30 ms. Repeated to 200 samples it gives four such
    // answers, enough to reach p99, while the mean above the road is only 4.91 ms, so p99 alone
    // fails it. The last row has sound times and fails on its count, 20 of the 200 demanded.
    const std::vector<latency_case> cases{
        {"spread over the pass", spread, 200, verdict::pass, "mean 5.00 ms"},
        {"always a whole pass", {10000}, 200, verdict::fail, "the road's share over 7.5 ms"},
        {"one in fifty over a pass", {500, 1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500, 9500, 500, 1500, 2500,
                                      3500, 4500, 5500, 6500, 7500, 8500, 9500, 500, 1500, 2500, 3500, 4500, 5500,
                                      6500, 7500, 8500, 9500, 500, 1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500,
                                      9500, 500, 1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500, 30000},
         200, verdict::fail, "p99 above the road over a pass"},
        {"too few", spread, 20, verdict::fail, "fewer than 200"},
    };
    for (const latency_case& c : cases) {
        std::vector<long long> samples;
        // Repeats the row's list up to `count` samples, so a row can state a short pattern and
        // still meet the least number of answers.
        for (std::size_t i = 0; i < c.count; ++i) {
            samples.push_back(c.latencies_us[i % c.latencies_us.size()]);
        }
        rule_result result;
        judge_latency(samples.data(), samples.size(), 200, 5, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_NE(std::string(result.detail).find(c.contains), std::string::npos) << c.what << ": " << result.detail;
    }
}

// 200 answers as a board that reads once per pass gives them behind a road: the wait for the read
// spread over the pass in tenths of a millisecond, as the check sends them, then `road_us`, and
// `jitter_us` more on all but the fastest two (the worst a road's jitter can do to the figures).
// `read_every` passes between two reads of the board's; `late_in_hundred` answers a pass later.
struct road_board {
    long long road_us = 0;
    long long jitter_us = 0;
    int read_every = 1;
    // Counted in each hundred of the 200 answers, so 1 makes two answers late and 2 makes four.
    // Two stay above p99, the 198th of the sorted answers; four reach it.
    int late_in_hundred = 0;
};

std::vector<long long> answers_of(const road_board& board)
{
    std::vector<long long> out;
    for (int k = 0; k < 200; ++k) {
        // 37 and 100 have no common factor, so each hundred values of k meets every tenth of the
        // pass once, in mixed order. With one read per pass the waits run from 50 to 9950 and
        // average 5000; with a read every second pass they run to 19850.
        const long long wait_us = 50 + ((k * 37) % 100) * 100LL * board.read_every;
        // Picks the last answers of each hundred. For k = 99 the wait is 50 + 63 * 100 = 6350, and
        // with the extra pass 16350, the 16.35 ms maximum expected below.
        const bool late = (k % 100) >= 100 - board.late_in_hundred;
        // Only k = 0 and k = 100 wait just 50, and they get no jitter. The road's share, taken
        // from the fastest answers, is therefore free of it, and the jitter counts in full against
        // the figures above the road.
        const long long jitter_us = wait_us <= 50 ? 0 : board.jitter_us;
        out.push_back(board.road_us + wait_us + jitter_us + (late ? 10000 : 0));
    }
    return out;
}

// Both sides of each bound of the latency, at the default tolerance: above the road's share, the
// mean at most 7.5 ms (half a pass, 2 ms of jitter, 5 % of a pass) and p99 at most 12.5 ms; the
// road's share at most 7.5 ms.
TEST(CheckVerdicts, LatencyAboveTheRoad)
{
    struct case_ {
        const char* what;
        road_board board;
        verdict outcome;
        std::string contains;
        double road_ms;
    };
    // The waits alone average 4.95 ms above the fastest. Jitter on 198 of 200 answers adds 99 % of
    // itself: 2 ms gives 4.95 + 1.98 = 6.93, and 2.6 ms gives 7.52, just over the 7.5 bound. A 7.4
    // ms road shows as 7.45, because the fastest wait of 0.05 is part of the share. With two in a
    // hundred late, p99 is 12.65, which is 12.60 above the road and just over 12.5.
    const std::vector<case_> cases{
        {"no road", {0, 0, 1, 0}, verdict::pass, "(half a pass on average, a pass at most, 2 ms for the road's jitter)",
         0.05},
        {"a 4 ms road", {4000, 0, 1, 0}, verdict::pass, "the road's share 4.05 ms, above it mean 4.95", 4.05},
        {"a 7.4 ms road", {7400, 0, 1, 0}, verdict::pass, "the road's share 7.45 ms", 7.45},
        {"a 7.5 ms road, or a board that answers 7.5 ms after its read", {7500, 0, 1, 0}, verdict::fail,
         "the road's share over 7.5 ms, as of a board that answers a pass after its read", 7.55},
        {"a board that answers a pass after its read", {10000, 0, 1, 0}, verdict::fail, "the road's share over 7.5 ms",
         10.05},
        {"2 ms of jitter on all but the fastest", {1000, 2000, 1, 0}, verdict::pass, "above it mean 6.93, p99 11.80",
         1.05},
        {"2.4 ms of jitter on all but the fastest", {1000, 2400, 1, 0}, verdict::pass, "above it mean 7.33", 1.05},
        {"2.6 ms of it: the mean over", {1000, 2600, 1, 0}, verdict::fail,
         "the mean above the road over half a pass and 2 ms of its jitter (7.5 ms)", 1.05},
        {"every second pass", {0, 0, 2, 0}, verdict::fail, "the mean above the road", 0.05},
        {"every second pass behind a 4 ms road with jitter", {4000, 2000, 2, 0}, verdict::fail, "the mean above the road",
         4.05},
        {"every fifth pass", {0, 0, 5, 0}, verdict::fail, "above it mean 24.75", 0.05},
        {"one in a hundred a pass late: one late wake-up in a hundred", {0, 0, 1, 1}, verdict::pass, "p99 9.95, max 16.35", 0.05},
        {"two in a hundred a pass late", {0, 0, 1, 2}, verdict::fail, "p99 above the road over a pass", 0.05},
    };
    for (const case_& c : cases) {
        std::vector<long long> samples = answers_of(c.board);
        rule_result result;
        judge_latency(samples.data(), samples.size(), 200, 5, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << result.detail;
        EXPECT_NE(std::string(result.detail).find(c.contains), std::string::npos) << c.what << ": " << result.detail;
        EXPECT_NEAR(figure_of(result, "road_ms"), c.road_ms, 1e-9) << c.what;
        // Ties the two means together: the mean above the road must be the plain mean less the
        // road's share, on failing rows as well.
        EXPECT_NEAR(figure_of(result, "above_road_mean_ms"), figure_of(result, "mean_ms") - c.road_ms, 1e-9) << c.what;
        EXPECT_EQ(figure_of(result, "road_jitter_allowance_ms"), 2) << c.what;
    }
    // A tolerance of 25 % instead of 5 % moves every bound by 2 ms.
    std::vector<long long> late = answers_of({9000, 0, 1, 0});
    // The fastest of these answers takes 9.05 ms. At 25 % the road's share may reach 5 + 2 + 2.5 =
    // 9.5 ms, so the result passes; at 5 % the bound is 7.5 ms and it would fail.
    rule_result tolerant;
    judge_latency(late.data(), late.size(), 200, 25, &tolerant);
    EXPECT_EQ(tolerant.outcome, verdict::pass) << tolerant.detail;
}

TEST(CheckVerdicts, Alternation)
{
    struct alternation_case {
        const char* what;
        std::string events;
        bool fresh;
        verdict outcome;
        std::string detail;
        // 1 when the first event is 'x', and 0 when it is 'o' or when there are no events.
        double led_off_at_start;
    };
    // Events are counted from 1 in the text: in "oxooxoxoxox" the fourth is the repeated 'o'. The
    // same sequence from 'x' passes or fails by `fresh` alone. The rows that are too short
    // alternate properly, so only their count fails them.
    const std::vector<alternation_case> cases{
        {"from o", "oxoxoxoxoxo", false, verdict::pass, "11 events alternate from 'o', across e, s and a new period", 0},
        {"from o, fresh", "oxoxoxoxoxo", true, verdict::pass,
         "11 events alternate from 'o', across e, s and a new period", 0},
        {"from x: the LED left off", "xoxoxoxoxox", false, verdict::pass,
         "11 events alternate from 'x', across e, s and a new period (the LED was off at the start: a fresh board's "
         "'o' first is judged with --fresh)",
         1},
        {"from x on a fresh board", "xoxoxoxoxox", true, verdict::fail,
         "the first event is 'x', not 'o', on a board said to be fresh (--fresh)", 1},
        {"twice", "oxooxoxoxox", false, verdict::fail, "event 4 is 'o' again, after 'o'", 0},
        {"twice from x", "xoxxoxoxoxo", false, verdict::fail, "event 4 is 'x' again, after 'x'", 1},
        {"too few", "oxo", false, verdict::fail, "3 events, fewer than 10", 0},
        {"too few from x", "xo", false, verdict::fail, "2 events, fewer than 10", 1},
        {"none", "", true, verdict::fail, "0 events, fewer than 10", 0},
    };
    for (const alternation_case& c : cases) {
        const std::vector<timed_byte> events = replies_at(c.events, {50 * ms});
        rule_result result;
        judge_alternation(events.data(), events.size(), 10, c.fresh, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(std::string(result.detail), c.detail) << c.what;
        // Read on failing rows too, so judge_alternation has to add this figure whatever the
        // outcome, even for no events.
        EXPECT_EQ(figure_of(result, "led_off_at_start"), c.led_off_at_start) << c.what;
    }
}

TEST(CheckVerdicts, Period)
{
    struct period_case {
        const char* what;
        std::vector<long long> intervals_us;
        double tolerance;
        verdict outcome;
        double drift;
        // The default lets the rows about the usual 200 ms period leave out their last value; it
        // has to stay the last member for that.
        int period_ms = 200;
    };
    // The drift is that of the mean. {201000, 209000} averages 205 ms, 2.5 % over 200. {100000,
    // 300000} averages exactly 200, so its drift is 0 and only p50, at 100 ms, fails it. One pass
    // too many is 20 % of a 50 ms period but 1 % of a 1000 ms one, so the same lateness fails the
    // first and passes the second.
    const std::vector<period_case> cases{
        {"on time", {200000}, 5, verdict::pass, 0},
        {"a pass late each time, within 5 %", {201000, 209000}, 5, verdict::pass, 2.5},
        {"10 % long", {220000}, 5, verdict::fail, 10},
        {"10 % long, allowed 12 %", {220000}, 12, verdict::pass, 10},
        {"10 % short", {180000}, 5, verdict::fail, -10},
        {"right on average, but every other one doubled", {100000, 300000}, 5, verdict::fail, 0},
        // The road's jitter moves an event by up to 2 ms: within 5 % of the shortest period.
        {"2 ms of the road's jitter at 50 ms", {48000, 52000}, 5, verdict::pass, 0, 50},
        {"a pass too many at 50 ms", {60000}, 5, verdict::fail, 20, 50},
        {"a pass too many at 100 ms", {110000}, 5, verdict::fail, 10, 100},
        {"a pass too many at 1000 ms, within 5 %", {1010000}, 5, verdict::pass, 1, 1000},
    };
    for (const period_case& c : cases) {
        std::vector<timed_byte> events{{0, 'o'}};
        // Twenty intervals are exactly the least number asked for below. The bytes alternate
        // strictly, so no interval is set aside as doubled or missing and the figure "intervals"
        // must be 20.
        for (int i = 0; i < 20; ++i) {
            events.push_back({events.back().at_us + c.intervals_us[i % c.intervals_us.size()],
                              static_cast<unsigned char>(i % 2 == 0 ? 'x' : 'o')});
        }
        rule_result result;
        judge_period(c.period_ms, events.data(), events.size(), 20, c.tolerance, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << result.detail;
        EXPECT_NEAR(figure_of(result, "drift_percent"), c.drift, 0.001) << c.what;
        EXPECT_EQ(figure_of(result, "intervals"), 20) << c.what;
    }
    rule_result few;
    // Two events make a single interval, right on the period, so only the shortage can fail it.
    const std::vector<timed_byte> two{{0, 'o'}, {200000, 'x'}};
    judge_period(200, two.data(), two.size(), 20, 5, &few);
    EXPECT_EQ(few.outcome, verdict::fail);
    EXPECT_NE(std::string(few.detail).find("fewer than 20"), std::string::npos) << few.detail;
}

// An event twice, or events missing, named as such with the time of the first; the figures are
// those of the intervals apart from them, whose drift a sound crystal leaves at nothing.
TEST(CheckVerdicts, PeriodNamesDoubledAndMissingEvents)
{
    struct fault_case {
        const char* what;
        std::vector<timed_byte> events;  // at 500 ms, after 20 s of the run
        const char* detail;
        double doubled;
        double missing;
    };
    const long long s = 1000000;
    const long long p = 500000;
    // In the first row the repeat comes 40 microseconds after the 'o' at 20.50 s. It is dropped
    // and the next interval still starts at 20.50, so it stays 500.00 and not 499.96. In the
    // second, 'o' follows 'o' after two periods: one event is missing and that interval is left
    // out of the figures. Four periods between two 'x' mean three missing. The last row keeps two
    // intervals, 20.0 to 20.5 and 21.5 to 22.0.
    const std::vector<fault_case> cases{
        {"one event twice at once",
         {{20 * s, 'x'}, {20 * s + p, 'o'}, {20 * s + p + 40, 'o'}, {20 * s + 2 * p, 'x'}, {20 * s + 3 * p, 'o'}},
         "500 ms: 1 event doubled, the first at 20.50 s; the other intervals mean 500.00, p50 500.00, p99 500.00, "
         "jitter 0.00 ms, drift +0.00 % (3 intervals)",
         1, 0},
        {"one event missing",
         {{20 * s, 'x'}, {20 * s + p, 'o'}, {20 * s + 3 * p, 'o'}, {20 * s + 4 * p, 'x'}, {20 * s + 5 * p, 'o'}},
         "500 ms: 1 event missing, the first after 20.50 s; the other intervals mean 500.00, p50 500.00, p99 500.00, "
         "jitter 0.00 ms, drift +0.00 % (3 intervals)",
         0, 1},
        {"three missing in a row",
         {{20 * s, 'x'}, {20 * s + 4 * p, 'x'}, {20 * s + 5 * p, 'o'}},
         "500 ms: 3 events missing, the first after 20.00 s; the other intervals mean 500.00, p50 500.00, "
         "p99 500.00, jitter 0.00 ms, drift +0.00 % (1 intervals)",
         0, 3},
        {"both",
         {{20 * s, 'x'}, {20 * s + 10, 'x'}, {20 * s + p, 'o'}, {20 * s + 3 * p, 'o'}, {20 * s + 4 * p, 'x'}},
         "500 ms: 1 event doubled, the first at 20.00 s; 1 event missing, the first after 20.50 s; the other "
         "intervals mean 500.00, p50 500.00, p99 500.00, jitter 0.00 ms, drift +0.00 % (2 intervals)",
         1, 1},
    };
    for (const fault_case& c : cases) {
        rule_result result;
        // The least count is 1 because the row with three events missing has one usable interval
        // left; a higher number would bring the shortage into its verdict.
        judge_period(500, c.events.data(), c.events.size(), 1, 5, &result);
        EXPECT_EQ(result.outcome, verdict::fail) << c.what;
        EXPECT_EQ(std::string(result.detail), c.detail) << c.what;
        EXPECT_EQ(figure_of(result, "doubled_events"), c.doubled) << c.what;
        EXPECT_EQ(figure_of(result, "missing_events"), c.missing) << c.what;
    }
}

// One interval far off while the others keep the period: the line says the road blurred it, and
// the verdict stays the mean's and p50's.
TEST(CheckVerdicts, PeriodSaysAnIntervalBeyondTheRoadsJitter)
{
    std::vector<timed_byte> events{{0, 'o'}};
    // One event comes 10.2 ms early, which shortens the first interval and lengthens the second by
    // the same amount. The ten still add up to 500 ms, so mean and p50 stay at 50.00. Both
    // intervals are beyond 5 % of the period plus 2 ms, that is 4.5 ms, hence the count of 2. The
    // jitter is the standard deviation: the root of 2 * 10.2 * 10.2 / 10 is 4.56.
    const long long gaps[] = {39800, 60200, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000};
    for (const long long gap : gaps) {
        events.push_back({events.back().at_us + gap, static_cast<unsigned char>(events.back().byte == 'o' ? 'x' : 'o')});
    }
    rule_result result;
    judge_period(50, events.data(), events.size(), 10, 5, &result);
    EXPECT_EQ(result.outcome, verdict::pass) << result.detail;
    EXPECT_EQ(std::string(result.detail),
              "50 ms: mean 50.00, p50 50.00, p99 60.20, jitter 4.56 ms, drift +0.00 % (10 intervals); 2 beyond 5 % "
              "and the road's 2 ms of jitter, the first (interval 1) 39.80 ms");
    EXPECT_EQ(figure_of(result, "beyond_road_jitter"), 2);
    rule_result sound;
    // The intervals are 52 and 48 ms, each 2 ms off and so within the 4.5 ms, and the line must
    // not mention any interval beyond it.
    std::vector<timed_byte> steady{{0, 'o'}, {52000, 'x'}, {100000, 'o'}};
    judge_period(50, steady.data(), steady.size(), 2, 5, &sound);
    EXPECT_EQ(std::string(sound.detail).find("beyond"), std::string::npos) << sound.detail;
}

TEST(CheckVerdicts, Stop)
{
    struct stop_case {
        const char* what;
        stop_record second;
        verdict outcome;
        std::string detail;
    };
    // The first stop is right in every row, so a fault in the second is found only if judge_stop
    // goes on past a good record.
    const stop_record right_e{'e', 'a', 0, 230 * ms};
    // Two periods of 100 ms need 200 ms of watching: 230 is enough and 150 is not, even with no
    // event seen, because quiet over a shorter time does not show that the blinking stopped.
    const std::vector<stop_case> cases{
        {"quiet after both", {'s', 'a', 0, 230 * ms}, verdict::pass,
         "e and s answered 'a', then no event for 230 ms (two periods of 100 ms)"},
        {"an event after s", {'s', 'a', 1, 230 * ms}, verdict::fail, "1 events within 230 ms after 's' was answered"},
        {"s answered f", {'s', 'f', 0, 230 * ms}, verdict::fail, "'s' answered 'f', not 'a'"},
        {"s not answered", {'s', reply_none, 0, 230 * ms}, verdict::fail, "'s' answered nothing, not 'a'"},
        {"watched too short", {'s', 'a', 0, 150 * ms}, verdict::fail, "after 's' watched 150 ms, less than two periods"},
    };
    for (const stop_case& c : cases) {
        const stop_record stops[2] = {right_e, c.second};
        rule_result result;
        judge_stop(stops, 2, 100, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(std::string(result.detail), c.detail) << c.what;
    }
}

TEST(CheckVerdicts, Bye)
{
    struct bye_case {
        const char* what;
        bye_record bye;
        verdict outcome;
        std::string detail;
    };
    // One event after the reply is allowed, as the pass under way may still finish, while four
    // mean that the blinking went on. `answer` stays reply_none for the simulator, which has ended
    // and cannot reply. The last row ends properly and still fails, since the reply to 'b' must be
    // right as well.
    const std::vector<bye_case> cases{
        {"the simulator", {'b', true, 1, reply_none}, verdict::pass, "the simulator's way: reply 'b', then end of file"},
        {"a board", {'b', false, 1, 'h'}, verdict::pass,
         "a board's way: reply 'b', blinking stopped, the next command answered"},
        {"a board that blinks on", {'b', false, 4, 'h'}, verdict::fail,
         "reply 'b', but 4 events after it: blinking did not stop"},
        {"a board that answers no more", {'b', false, 0, reply_none}, verdict::fail,
         "reply 'b', neither end of file nor an answer to the next command (nothing)"},
        {"answered a", {'a', true, 0, reply_none}, verdict::fail, "'b' answered 'a', not 'b'"},
    };
    for (const bye_case& c : cases) {
        rule_result result;
        judge_bye(c.bye, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(std::string(result.detail), c.detail) << c.what;
    }
}

// The protocol's budget: a reply per command, an event per 50 ms and one more per command, the
// first event and the road's margin; beyond it the rule fails with the rate, within it keeps its
// verdict.
TEST(CheckVerdicts, Flood)
{
    struct flood_case {
        const char* what;
        byte_flow flow;
        verdict outcome;
        std::string detail;
    };
    constexpr long long second = 1000 * 1000;
    // For 100 commands in one second the budget is 100 replies, 100 events after commands, 20
    // events at 50 ms, the first event and 256 of margin: 477. The 478th byte fails at 1 byte/s.
    // For 400 commands in two seconds it is 1097, and the 1998903 bytes beyond it over two seconds
    // print as 999452. The first row has no elapsed time and must still keep its verdict.
    const std::vector<flood_case> cases{
        {"nothing", {0, 0, 0}, verdict::pass, "as it was"},
        {"a quick check's bytes", {330, 300, 8 * second}, verdict::pass, "as it was"},
        {"at the budget", {2 * 100 + 20 + 1 + 256, 100, second}, verdict::pass, "as it was"},
        {"one beyond it", {2 * 100 + 20 + 1 + 256 + 1, 100, second}, verdict::fail,
         "the board floods: 1 bytes/s beyond what the protocol can send (478 bytes in 1.0 s to 100 commands, at "
         "most 477)"},
        {"a megabyte a second", {2'000'000, 400, 2 * second}, verdict::fail,
         "the board floods: 999452 bytes/s beyond what the protocol can send (2000000 bytes in 2.0 s to 400 "
         "commands, at most 1097)"},
        {"an event every pass for a second, within the margin", {100 + 20, 20, second}, verdict::pass, "as it was"},
    };
    for (const flood_case& c : cases) {
        rule_result result;
        // A verdict and text set beforehand show whether judge_flood keeps them within the budget
        // and replaces them beyond it.
        set_outcome(&result, verdict::pass, "as it was");
        judge_flood(c.flow, &result);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(std::string(result.detail), c.detail) << c.what;
        // Both figures are expected within the budget as well as beyond it.
        EXPECT_EQ(result.figure_count, 2u) << c.what;
    }
}

TEST(CheckVerdicts, Stray)
{
    rule_result clean;
    judge_stray(300, 0, 0, true, &clean);
    EXPECT_EQ(clean.outcome, verdict::pass);
    rule_result stray;
    judge_stray(300, 2, 0x07, true, &stray);
    EXPECT_EQ(stray.outcome, verdict::fail);
    EXPECT_STREQ(stray.detail, "2 of 300 bytes neither a reply nor an event, the first '\\x07'");
    // The same count of no stray bytes as in the passing case; only `complete` being false turns
    // the pass into not_run.
    rule_result cut;
    judge_stray(30, 0, 0, false, &cut);
    EXPECT_EQ(cut.outcome, verdict::not_run) << "no stray byte in a check cut short proves nothing";
    rule_result cut_stray;
    judge_stray(30, 1, 'Q', false, &cut_stray);
    EXPECT_EQ(cut_stray.outcome, verdict::fail) << "a stray byte fails it all the same";
}

}  // namespace
