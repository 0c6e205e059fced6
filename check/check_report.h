// The finished run as every report reads it (check_exporters.h): the rules' results, what the
// check says besides them and its raw figures, in one plain record; the totals of its verdicts;
// and the words of each verdict and each fault in every form, a row each.
#pragma once

#include "check_result.h"
#include "check_trace.h"

#include <array>
#include <cmath>
#include <cstddef>

/// What the report says besides the rules.
struct check_summary {
    const char* board = "";     ///< the path the board was driven on: the command pipe, the device or the address
    const char* reply_pipe = nullptr;  ///< on the pipes, the reply pipe; nullptr on a device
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

struct run_comparison;

/// Everything a report reads: the results in the order the rules ran, and the summary; the long
/// run's record is the trace's (check_trace.h: long_run, its planned_us 0 without --for).
struct finished_run {
    const rule_result* results = nullptr;
    std::size_t count = 0;
    check_summary summary;
    /// With --compare: this run beside the report before (check_compare.h), and that report's
    /// path; nullptr without it, or when no board was checked.
    const run_comparison* comparison = nullptr;
    const char* compared_with = nullptr;
};

/// The most of the board's path, and of its board_error, that the JUnit and JSON files and the
/// page give.
constexpr std::size_t board_text_max = 4096;

struct check_totals {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t not_run = 0;
    double protocol_seconds = 0;  ///< the waiting the protocol demands, summed over the rules
};

/// The counts of each verdict among the run's results.
check_totals totals_of(const finished_run& run);

/// A verdict in each form's words.
struct verdict_words {
    const char* text;  ///< the text line's: "pass", "FAIL", "not run"
    const char* key;   ///< the JSON file's and the page's markup's: "pass", "fail", "not_run"
    const char* page;  ///< the page's, with a sign that differs in shape, not only in colour
};

/// By the verdict.
constexpr std::array<verdict_words, 3> verdict_word_table{{
    {"pass", "pass", "&#10003; pass"},
    {"FAIL", "fail", "&#10007; FAIL"},
    {"not run", "not_run", "&#8211; not run"},
}};
static_assert(static_cast<std::size_t>(verdict::pass) == 0 && static_cast<std::size_t>(verdict::fail) == 1 &&
                  static_cast<std::size_t>(verdict::not_run) == verdict_word_table.size() - 1,
              "a row for each verdict, in its order");

constexpr const verdict_words& words_of(verdict outcome)
{
    return verdict_word_table[static_cast<std::size_t>(outcome)];
}

/// The faults each form lists of a long run, its time line's first ones; those beyond are counted.
constexpr std::size_t faults_listed_max = 20;

/// Whether the forms list the run's faults one by one: a long run's, whose faults are its verdict.
bool lists_faults(const finished_run& run);

/// How many faults the run saw, those beyond the trace's cap too.
std::size_t faults_seen(const check_trace& trace);

/// "70.043 s: doubled event 'x'": a fault as the text and the JUnit file list it.
void format_fault(char* out, std::size_t size, const trace_fault& fault);

/// A figure as a number every form takes: no NaN nor infinity, which neither JSON nor a reader of
/// JUnit properties expects, shown as 0.
inline double finite_figure(double value)
{
    return std::isfinite(value) ? value : 0;
}
