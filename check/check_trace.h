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
    stray_byte,     ///< a byte that is neither a reply nor an event
    missing_reply,  ///< a wait for a reply that ran out
    doubled_event,  ///< an LED event the same as the one before it
};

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

struct check_trace {
    long long start_us = 0;  ///< monotonic_us of the first command, from which every time counts
    long long end_us = 0;    ///< the last time recorded, from start_us
    std::array<trace_byte, trace_bytes_max> bytes{};
    std::size_t byte_count = 0;
    std::size_t bytes_dropped = 0;
    std::array<trace_fault, trace_faults_max> faults{};
    std::size_t fault_count = 0;
    std::size_t faults_dropped = 0;
    /// By the rule's index in the results.
    std::array<trace_span, trace_rules_max> spans{};
    std::array<trace_samples, trace_rules_max> samples{};
};

/// Keeps one byte (at monotonic `at_us`), or counts it beyond the cap.
void trace_add_byte(check_trace* trace, long long at_us, trace_way way, unsigned char byte);

/// Keeps one fault, or counts it beyond the cap.
void trace_add_fault(check_trace* trace, long long at_us, trace_fault_kind kind, unsigned char byte);

/// The rule at `index` gets the samples (`count` of them, cut to the cap) in their order.
void trace_set_samples(check_trace* trace, std::size_t index, const long long* samples_us, std::size_t count);

/// "stray_byte", "missing_reply" or "doubled_event".
const char* trace_fault_key(trace_fault_kind kind);
