// The long run's pure parts: each event and window judged alone, and the verdict on a record.

#include "check_long_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

constexpr long long ms = 1000;

TEST(CheckLongRun, JudgesEachEventAfterTheOneBefore)
{
    struct row {
        const char* what;
        long long gap_us;
        char before;
        char event;
        int period_ms;
        event_fault fault;
    };
    const row rows[] = {
        {"on time", 50 * ms, 'x', 'o', 50, event_fault::none},
        // 5 % of 50 ms and the road's 2 ms: 4.5 ms either way.
        {"at the bound, late", 54500, 'x', 'o', 50, event_fault::none},
        {"beyond it, late: a tick missed", 60 * ms, 'x', 'o', 50, event_fault::beyond_bound},
        {"beyond it, early", 45 * ms, 'o', 'x', 50, event_fault::beyond_bound},
        {"at 1000 ms a pass late is within 5 %", 1010 * ms, 'x', 'o', 1000, event_fault::none},
        {"the same again at once", 0, 'x', 'x', 500, event_fault::doubled},
        {"the same again within one and a half periods", 700 * ms, 'x', 'x', 500, event_fault::doubled},
        {"the same again after two periods: one missed", 1000 * ms, 'o', 'o', 500, event_fault::missed},
    };
    for (const row& r : rows) {
        const timed_byte before{1000 * ms, static_cast<unsigned char>(r.before)};
        const timed_byte event{1000 * ms + r.gap_us, static_cast<unsigned char>(r.event)};
        EXPECT_EQ(judge_event_interval(before, event, r.period_ms, 5), r.fault) << r.what;
    }
}

TEST(CheckLongRun, AnswersBoundedAsTheLatencysP99)
{
    // A pass, the road's 2 ms and 5 % of a pass.
    EXPECT_DOUBLE_EQ(answer_bound_above_road_us(5), 12500);
}

TEST(CheckLongRun, AWindowIsAMinuteOrAsLongAsKeepsThemWithinTheRoom)
{
    constexpr long long minute = 60'000'000;
    EXPECT_EQ(long_window_us(90'000'000), minute);
    EXPECT_EQ(long_window_us(60 * minute), minute);
    for (const long long planned : {61 * minute, 8 * 60 * minute, 168 * 60 * minute}) {
        const long long window = long_window_us(planned);
        EXPECT_EQ(window % minute, 0) << planned;
        EXPECT_LE(planned / window + 4, static_cast<long long>(long_windows_max)) << planned;
    }
}

// A record of two windows, sound; the faults as a test adds them. Too big for the stack.
check_trace& sound_long_run()
{
    static check_trace trace;
    trace = check_trace{};
    long_run_record& record = trace.long_run;
    record.planned_us = 120'000'000;
    record.start_us = 40'000'000;
    record.end_us = 160'400'000;
    // As the long run watches the trace from its start.
    trace.watched_from_us = record.start_us;
    record.cycles = 10;
    record.window_count = 2;
    record.windows[0].periods[0] = window_period{400, 50.01, 0.05, 0.02};
    record.windows[1].periods[0] = window_period{400, 49.99, 0.07, -0.02};
    record.windows[1].periods[4] = window_period{20, 1000.1, 0.12, 0.01};
    record.answer_mean_ms = 5.5;
    record.answer_p99_ms = 10.25;
    return trace;
}

TEST(CheckLongRun, PassesWithoutAFault)
{
    const check_trace& trace = sound_long_run();
    rule_result result;
    judge_long_run(trace.long_run, trace, &result);
    EXPECT_EQ(result.outcome, verdict::pass);
    EXPECT_EQ(std::string(result.detail),
              "120.4 s of 120 s, 10 cycles, no fault: periods drift -0.02 to +0.02 % over 2 windows, jitter at most "
              "0.12 ms (1000 ms); answers mean 5.50 ms, p99 10.25");
}

TEST(CheckLongRun, FailsWithAnyFaultNamingTheFirst)
{
    check_trace& trace = sound_long_run();
    // One before the long run, a rule's: not the long run's first.
    trace_add_fault(&trace, 20'000'000, trace_fault_kind::stray_byte, 7);
    trace_add_fault(&trace, 110'043'000, trace_fault_kind::doubled_event, 'x');
    trace_add_fault(&trace, 150'000'000, trace_fault_kind::interval_beyond_bound, 'o');
    trace.long_run.faults[static_cast<std::size_t>(trace_fault_kind::doubled_event)] = 1;
    trace.long_run.faults[static_cast<std::size_t>(trace_fault_kind::interval_beyond_bound)] = 1;
    trace.long_run.stop_signal = SIGTERM;
    trace.long_run.end_us = 130'000'000;
    rule_result result;
    judge_long_run(trace.long_run, trace, &result);
    EXPECT_EQ(result.outcome, verdict::fail);
    EXPECT_EQ(std::string(result.detail),
              "2 faults in 90.0 s of 120 s (doubled event: 1, interval beyond its bound: 1), the first at 110.043 s; "
              "periods drift -0.02 to +0.02 % over 2 windows, jitter at most 0.12 ms (1000 ms); answers mean 5.50 "
              "ms, p99 10.25; cut short by SIGTERM");
}

// A stop in the last turn, once the time was up, cut nothing short; a run without an interval
// within its bound has no drift to show; one cycle, one window.
TEST(CheckLongRun, SaysWhatItRanInItsOwnWords)
{
    check_trace& trace = sound_long_run();
    trace.long_run.stop_signal = SIGTERM;
    trace.long_run.cycles = 1;
    trace.long_run.window_count = 1;
    trace.long_run.windows[0].periods = {};
    rule_result result;
    judge_long_run(trace.long_run, trace, &result);
    EXPECT_EQ(std::string(result.detail),
              "120.4 s of 120 s, 1 cycle, no fault: no interval within its bound over 1 window; answers mean 5.50 ms, "
              "p99 10.25; ended by SIGTERM as its time was up");
}

// The rules before it may fill the trace's list of faults: the long run's first is still named,
// and the earliest of them whatever the order they were noted in.
TEST(CheckLongRun, NamesItsFirstFaultBeyondTheListsRoom)
{
    check_trace& trace = sound_long_run();
    for (std::size_t k = 0; k < trace_faults_max; ++k) {
        trace_add_fault(&trace, 1'000'000 + static_cast<long long>(k), trace_fault_kind::stray_byte, 7);
    }
    trace_add_fault(&trace, 90'000'000, trace_fault_kind::doubled_event, 'x');
    trace_add_fault(&trace, 70'500'000, trace_fault_kind::late_answer, 'h');
    ASSERT_EQ(trace.faults_dropped, 2u);
    trace.long_run.faults[static_cast<std::size_t>(trace_fault_kind::doubled_event)] = 1;
    trace.long_run.faults[static_cast<std::size_t>(trace_fault_kind::late_answer)] = 1;
    rule_result result;
    judge_long_run(trace.long_run, trace, &result);
    EXPECT_NE(std::string(result.detail).find(", the first at 70.500 s; "), std::string::npos) << result.detail;
}

}  // namespace
