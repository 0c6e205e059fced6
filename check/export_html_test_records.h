// The records the page's tests draw: a long run of a few windows and faults, and a comparison of
// a figure that got worse, one better and one the same; and each at its longest, for the page's
// room.
#pragma once

#include "check_compare.h"
#include "check_protocol.h"
#include "check_trace.h"

#include <cfloat>
#include <csignal>
#include <cstddef>

namespace html_test {

// A long run after the sample's rules, cut short by a signal in its fourth minute: three windows,
// the last without the 1000 ms period, a fault of an event and one of a reply in it.
inline void add_long_run(check_trace* trace)
{
    long_run_record& rec = trace->long_run;
    rec.planned_us = 300'000'000;
    rec.start_us = 2'000'000;
    rec.end_us = rec.start_us + 180'000'000;
    rec.window_us = 60'000'000;
    rec.stop_signal = SIGINT;
    rec.cycles = 42;
    rec.window_count = 3;
    for (std::size_t w = 0; w < rec.window_count; ++w) {
        long_window& window = rec.windows[w];
        window.start_us = rec.start_us + static_cast<long long>(w) * rec.window_us;
        window.end_us = window.start_us + rec.window_us;
        for (std::size_t p = 0; p < window.periods.size(); ++p) {
            const double drift = 0.1 * static_cast<double>(w + 1) - 0.15 * static_cast<double>(p);
            window.periods[p] = {40, check_periods_ms[p] * (1 + drift / 100), 0.2, drift};
        }
        window.answers = 250;
        window.answer_mean_ms = 5.0 + static_cast<double>(w);
        window.answer_p99_ms = 9.0 + static_cast<double>(w);
    }
    rec.windows[2].periods[4] = {};
    rec.answer_bound_ms = 11.5;
    trace_add_fault(trace, rec.start_us + 70'000'000, trace_fault_kind::missed_event, 'x');
    trace_add_fault(trace, rec.start_us + 150'000'000, trace_fault_kind::late_answer, 'h');
    rec.faults[static_cast<std::size_t>(trace_fault_kind::missed_event)] = 1;
    rec.faults[static_cast<std::size_t>(trace_fault_kind::late_answer)] = 1;
}

// The figures compared: one got worse beyond its noise, one better, one within it.
inline run_comparison sample_comparison()
{
    run_comparison comparison;
    comparison.figures[0] = {"period-1", "mean_ms", 50.1, 51.2, 0.3, 1.0, change::worse};
    comparison.figures[1] = {"period-1", "jitter_ms", 0.9, 0.4, 0.2, 1.0, change::better};
    comparison.figures[2] = {"latency", "mean_ms", 5.2, 5.25, 0.4, 0.2, change::same};
    comparison.count = 3;
    comparison.worse = comparison.better = comparison.same = 1;
    return comparison;
}

// The longest long run a page shows: every window kept, each figure at the longest number, every
// kind of fault past any count, and the whole trace within it, so that each fault kept is drawn.
inline void add_longest_long_run(check_trace* trace)
{
    long_run_record& rec = trace->long_run;
    rec.planned_us = 7LL * 24 * 3600 * 1'000'000;
    rec.start_us = -999'999'999'999;
    rec.end_us = 999'999'999'999;
    rec.window_us = rec.planned_us / static_cast<long long>(long_windows_max);
    rec.stop_signal = 99;
    rec.cycles = SIZE_MAX;
    rec.window_count = long_windows_max;
    const window_period longest{SIZE_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (std::size_t w = 0; w < rec.window_count; ++w) {
        long_window& window = rec.windows[w];
        window.start_us = rec.start_us + static_cast<long long>(w) * rec.window_us;
        window.end_us = window.start_us + rec.window_us;
        window.periods.fill(longest);
        window.answers = SIZE_MAX;
        window.answer_mean_ms = -DBL_MAX;
        window.answer_p99_ms = DBL_MAX;
        window.faults = SIZE_MAX;
    }
    rec.faults.fill(SIZE_MAX);
    rec.periods.fill(longest);
    rec.answers = SIZE_MAX;
    rec.answer_mean_ms = -DBL_MAX;
    rec.answer_p99_ms = -DBL_MAX;
    rec.answer_bound_ms = -DBL_MAX;
}

// The longest comparison: every figure there is room for, at the longest numbers, each of them
// moved (and so each said in the picture's words).
inline run_comparison longest_comparison()
{
    run_comparison comparison;
    for (std::size_t k = 0; k < comparison.figures.size(); ++k) {
        comparison.figures[k] = {"alternation",
                                 "jitter_ms",
                                 -DBL_MAX,
                                 DBL_MAX,
                                 -DBL_MAX,
                                 -DBL_MAX,
                                 k % 2 == 0 ? change::worse : change::better};
    }
    comparison.count = comparison.figures.size();
    comparison.not_compared.fill("alternation");
    comparison.not_compared_count = comparison.not_compared.size();
    comparison.worse = comparison.better = comparison.same = SIZE_MAX;
    comparison.max_change_percent = -DBL_MAX;
    return comparison;
}

}  // namespace html_test
