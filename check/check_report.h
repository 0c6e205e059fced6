// The report in its three forms, as pure formatters into a caller's buffer: the text on stdout (one
// line per rule and the totals), JUnit XML (one testcase per rule, as pytest and twister write
// it) and JSON with the same data. The writes that show them are apart.
#pragma once

#include "check_result.h"
#include "check_trace.h"

#include <cstddef>

/// A text being written into a fixed buffer; a piece that does not fit is left out with all after
/// it, and `cut` says so.
struct text_buffer {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t length = 0;
    bool cut = false;
};

/// An empty text on `data` (`size` bytes, at least 1).
text_buffer text_on(char* data, std::size_t size);

/// Appends, printf-style; the text stays NUL-terminated.
void append(text_buffer* text, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// What the report says besides the rules.
struct check_summary {
    const char* board = "";     ///< the path the board was driven on
    const char* way = "pipes";  ///< "pipes" or "device"
    bool quick = false;
    double tolerance_percent = 5;
    double seconds = 0;  ///< the whole check's wall time
    /// Why no board could be checked (none answered, or its road was refused), one line; nullptr
    /// when a board answered. Every report then shows it as an error of its own before the rules.
    const char* board_error = nullptr;
    /// The run's raw figures: with them the JSON file gives each rule's samples and the faults
    /// on the time line, and the page draws them; nullptr for none.
    const check_trace* trace = nullptr;
    const char* road = "FIFOs";    ///< the page's words for the road: "FIFOs", "serial device", "network (rfc2217)"...
    long long started_unix_s = 0;  ///< when the check started, for the page
    int exit_status = 0;           ///< what the check ends with, for the page
    int stop_signal = 0;           ///< the signal that stopped the check, which it then ends by; 0 for none
};

/// The most of the board's path, and of its board_error, that the JUnit and JSON files give.
constexpr std::size_t board_text_max = 4096;

/// Room for the longest JUnit or JSON file: every rule's detail and figures at their longest,
/// escaped, and the board's texts at board_text_max.
constexpr std::size_t report_file_size = 256 * 1024;

struct check_totals {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t not_run = 0;
    double protocol_seconds = 0;  ///< the waiting the protocol demands, summed over the rules
};

/// "pass", "fail" or "not_run": a verdict as the JSON file and the page's markup name it.
const char* verdict_key(verdict outcome);

/// The counts of each verdict among `count` results.
check_totals totals_of(const rule_result* results, std::size_t count);

/// "pass     bytes        255 byte values, ..." and a newline.
void format_rule_line(text_buffer* text, const rule_result& result);

/// "ERROR    board        WHY" for a board_error, every rule's line, then "N rules: P passed, F
/// failed, R not run in S s (W s of it waiting the protocol demands)".
void format_report(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary);

/// The JUnit XML document: one testsuite "kvo-check"; for a board_error a testcase "board" with
/// an `error`; a testcase per rule with its figures as properties, `failure` for a failed rule
/// and `skipped` for one not run.
void format_junit(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary);

/// The same as one JSON object, the board_error as "error" (null when a board answered). With a
/// trace, each rule also has "samples_ms" (a period rule's intervals, the latency rule's answers,
/// in the order they came; empty for the others), and the object "faults" (each with "at_s",
/// "kind" and "byte") and "bytes_dropped".
void format_json(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary);
