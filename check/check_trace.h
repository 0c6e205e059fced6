// The run's raw figures, beside the verdicts: every byte each way with its time, every interval
// of each period rule, every answer's latency, each rule's span and the faults where they
// happened. The session fills it as it goes; the page and the JSON file draw and list it. Fixed
// arrays with a cap each: what comes beyond a cap is counted, not kept.
#pragma once

#include "check_rules.h"

#include <array>
#include <cstddef>

/// What a byte on the time line was.
enum class trace_way { command, reply, event, stray };

struct trace_byte {
    long long at_us = 0;  ///< since the trace's start
    trace_way way = trace_way::command;
    unsigned char byte = 0;
};

enum class trace_fault_kind {
    stray_byte,             ///< a byte that is neither a reply nor an event
    missing_reply,          ///< a wait for a reply that ran out
    doubled_event,          ///< an LED event the same as the one before it
    extra_reply,            ///< the long run: a reply when none was owed
    wrong_reply,            ///< the long run: a reply other than the one owed
    late_answer,            ///< the long run: an answer to 'h' later than the latency's bound
    interval_beyond_bound,  ///< the long run: an interval between events beyond the tolerance and the road's jitter
    missed_event,           ///< an LED event that did not come: the next repeats the one before, a while after it
    event_after_stop,       ///< the long run: an LED event after a stop was answered
};

/// A fault's kind in each form's words, by the kind.
struct fault_words {
    trace_fault_kind kind;
    const char* key;    ///< the JSON file's and the page's markup's: "stray_byte"
    const char* words;  ///< a reader's: "stray byte"
};

constexpr std::array<fault_words, 9> fault_word_table{{
    {trace_fault_kind::stray_byte, "stray_byte", "stray byte"},
    {trace_fault_kind::missing_reply, "missing_reply", "missing reply"},
    {trace_fault_kind::doubled_event, "doubled_event", "doubled event"},
    {trace_fault_kind::extra_reply, "extra_reply", "extra reply"},
    {trace_fault_kind::wrong_reply, "wrong_reply", "wrong reply"},
    {trace_fault_kind::late_answer, "late_answer", "late answer"},
    {trace_fault_kind::interval_beyond_bound, "interval_beyond_bound", "interval beyond its bound"},
    {trace_fault_kind::missed_event, "missed_event", "missed event"},
    {trace_fault_kind::event_after_stop, "event_after_stop", "event after a stop"},
}};

constexpr bool fault_rows_in_order()
{
    for (std::size_t k = 0; k < fault_word_table.size(); ++k) {
        if (static_cast<std::size_t>(fault_word_table[k].kind) != k) {
            return false;
        }
    }
    return true;
}
static_assert(fault_rows_in_order(), "a row for each kind of fault, in its order");

constexpr const fault_words& words_of(trace_fault_kind kind)
{
    return fault_word_table[static_cast<std::size_t>(kind)];
}

/// A fault's kind is a fault of a reply (drawn as a ring) or of an event (a triangle); a stray
/// byte is neither (a diamond).
enum class fault_shape_kind { stray, reply, event };

constexpr fault_shape_kind shape_of(trace_fault_kind kind)
{
    switch (kind) {
    case trace_fault_kind::stray_byte:
        return fault_shape_kind::stray;
    case trace_fault_kind::missing_reply:
    case trace_fault_kind::extra_reply:
    case trace_fault_kind::wrong_reply:
    case trace_fault_kind::late_answer:
        return fault_shape_kind::reply;
    case trace_fault_kind::doubled_event:
    case trace_fault_kind::interval_beyond_bound:
    case trace_fault_kind::missed_event:
    case trace_fault_kind::event_after_stop:
        break;
    }
    return fault_shape_kind::event;
}

struct trace_fault {
    long long at_us = 0;
    trace_fault_kind kind = trace_fault_kind::stray_byte;
    unsigned char byte = 0;  ///< the stray or doubled byte; for a missing reply, the command
};

/// Where a rule ran on the time line; both 0 for a rule that did not run.
struct trace_span {
    long long start_us = 0;
    long long end_us = 0;
};

/// A full run sends and receives some 1300 bytes; a board that floods the line is cut here.
constexpr std::size_t trace_bytes_max = 4096;
constexpr std::size_t trace_faults_max = 64;
/// As many samples as a rule keeps, and a place for each rule of the table.
constexpr std::size_t trace_intervals_max = rule_samples_max;
constexpr std::size_t trace_rules_max = rules_max;

/// A rule's samples in the order they came, in microseconds: a period rule's intervals, the
/// latency rule's answers; `count` 0 for the others.
struct trace_samples {
    std::array<long long, trace_intervals_max> us{};
    std::size_t count = 0;
};

/// What one window of the long run saw of one period.
struct window_period {
    std::size_t intervals = 0;
    double mean_ms = 0;
    double jitter_ms = 0;  ///< the standard deviation of the window's intervals
    double drift_percent = 0;
};

/// The figures of one window of the long run, so that a drift over hours shows.
struct long_window {
    long long start_us = 0;  ///< since the trace's start
    long long end_us = 0;
    std::array<window_period, 5> periods{};  ///< by blink command, '1' first
    std::size_t answers = 0;
    double answer_mean_ms = 0;
    double answer_p99_ms = 0;
    std::size_t faults = 0;  ///< of the long run, in this window
};

/// Windows enough for any duration: a window is a minute, or longer for a run of over an hour.
constexpr std::size_t long_windows_max = 64;

/// The long run (--for): the board driven on after the rules for a duration, every fault a
/// failure. Its figures stream: nothing grows with the duration.
struct long_run_record {
    long long planned_us = 0;  ///< the duration asked for; 0 for no long run
    long long start_us = 0;    ///< since the trace's start
    long long end_us = 0;
    long long window_us = 0;
    int stop_signal = 0;  ///< the signal that cut it short, or 0
    std::size_t cycles = 0;
    std::array<long_window, long_windows_max> windows{};
    std::size_t window_count = 0;
    std::array<std::size_t, fault_word_table.size()> faults{};  ///< of each kind, in the long run
    /// Over the whole long run.
    std::array<window_period, 5> periods{};
    std::size_t answers = 0;
    double answer_mean_ms = 0;
    double answer_p99_ms = 0;
    double answer_bound_ms = 0;  ///< an answer later than this is a fault: the road's share, a pass and the allowance
};

struct check_trace {
    long long start_us = 0;  ///< monotonic_us of the first command, from which every time counts
    long long end_us = 0;    ///< the last time recorded, from start_us
    std::array<trace_byte, trace_bytes_max> bytes{};
    std::size_t byte_count = 0;
    std::size_t bytes_dropped = 0;
    std::array<trace_fault, trace_faults_max> faults{};
    std::size_t fault_count = 0;
    std::size_t faults_dropped = 0;
    /// From `watched_from_us` on (from start_us; -1: not watched), the time of the first fault
    /// that came, kept or beyond the cap (-1: none yet): the long run's first, whatever the rules
    /// before it filled.
    long long watched_from_us = -1;
    long long first_watched_us = -1;
    /// By the rule's index in the results.
    std::array<trace_span, trace_rules_max> spans{};
    std::array<trace_samples, trace_rules_max> samples{};
    /// Every fault of the run by its kind, those beyond the cap too.
    std::array<std::size_t, fault_word_table.size()> fault_counts{};
    long_run_record long_run;
};

/// Keeps one byte (at monotonic `at_us`), or counts it beyond the cap.
void trace_add_byte(check_trace* trace, long long at_us, trace_way way, unsigned char byte);

/// Keeps one fault, or counts it beyond the cap.
void trace_add_fault(check_trace* trace, long long at_us, trace_fault_kind kind, unsigned char byte);

/// The rule at `index` gets the samples (`count` of them, cut to the cap) in their order.
void trace_set_samples(check_trace* trace, std::size_t index, const long long* samples_us, std::size_t count);
