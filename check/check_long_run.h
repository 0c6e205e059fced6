// The long run's pure parts (--for): how long a window is, how each LED event and each answer is
// judged on its own, and the verdict on the whole record. Every fault is a failure: over hours a
// board's rare faults are what the run is for.
#pragma once

#include "check_result.h"
#include "check_trace.h"
#include "check_verdicts.h"

#include <cstddef>

/// A minute, or for a run of over an hour as long as keeps the windows within long_windows_max.
long long long_window_us(long long planned_us);

/// What an LED event of the long run is after the one before it, while blinking at `period_ms`.
enum class event_fault {
    none,          ///< the other one, within the bound
    doubled,       ///< the same one again within one and a half periods: the one before is kept
    missed,        ///< the same one again later: the one between did not come
    beyond_bound,  ///< the other one, but the interval beyond `tolerance_percent` of the period and the road's jitter
};
event_fault judge_event_interval(const timed_byte& before, const timed_byte& event, int period_ms,
                                 double tolerance_percent);

/// The latest an answer to 'h' may come beyond the road's share, in microseconds: a pass, the
/// road's jitter allowance and `tolerance_percent` of a pass, as the latency rule bounds its p99.
double answer_bound_above_road_us(double tolerance_percent);

/// Passes with no fault in the long run, fails with any; the line gives the time it ran, the
/// faults by kind with the first one's time, and the spread of the windows' figures. A run cut
/// short by a signal says so. `trace` gives the first fault's time.
void judge_long_run(const long_run_record& record, const check_trace& trace, rule_result* result);
