// The text on stdout: a line per rule, its verdict, its name and its figures or reason, then the
// totals.
#include "check_compare.h"
#include "check_exporters.h"
#include "check_text_escape.h"

namespace {

// "pass     bytes        255 byte values, ..." and a newline.
void append_rule_line(text_buffer* text, const rule_result& result)
{
    append(text, "%-8s %-12s ", words_of(result.outcome).text, result.name);
    append_shown(text, result.detail);
    append(text, "\n");
}

// The long run's faults, each with its time since the start.
void append_faults(text_buffer* text, const check_trace& trace)
{
    for (std::size_t k = 0; k < trace.fault_count && k < faults_listed_max; ++k) {
        char words[96];
        format_fault(words, sizeof words, trace.faults[k]);
        append(text, "%-8s %s\n", "fault", words);
    }
    const std::size_t listed = trace.fault_count < faults_listed_max ? trace.fault_count : faults_listed_max;
    if (faults_seen(trace) > listed) {
        append(text, "%-8s %zu more, not listed\n", "fault", faults_seen(trace) - listed);
    }
}

// This run beside the report before: the counts, then a line per figure.
void append_comparison(text_buffer* text, const finished_run& run)
{
    const run_comparison& c = *run.comparison;
    append(text, "%-8s against ", "compare");
    append_shown(text, run.compared_with);
    append(text, ": %zu worse, %zu better, %zu the same, beyond the noise and %g %% of a figure's scale\n", c.worse,
           c.better, c.same, c.max_change_percent);
    for (std::size_t k = 0; k < c.count; ++k) {
        char words[128];
        format_compared(words, sizeof words, c.figures[k]);
        append(text, "%-8s %-12s %-10s %s\n", change_key(c.figures[k].verdict), c.figures[k].rule,
               c.figures[k].figure, words);
    }
    for (std::size_t k = 0; k < c.not_compared_count; ++k) {
        append(text, "%-8s %-12s no samples in the run before\n", "unjudged", c.not_compared[k]);
    }
}

}  // namespace

void export_text(text_buffer* out, const finished_run& run)
{
    if (run.summary.board_error != nullptr) {
        append(out, "%-8s %-12s ", "ERROR", "board");
        append_shown(out, run.summary.board_error);
        append(out, "\n");
    }
    for (std::size_t i = 0; i < run.count; ++i) {
        append_rule_line(out, run.results[i]);
    }
    if (lists_faults(run)) {
        append_faults(out, *run.summary.trace);
    }
    if (run.comparison != nullptr) {
        append_comparison(out, run);
    }
    const check_totals totals = totals_of(run);
    append(out,
           "%zu rules: %zu passed, %zu failed, %zu not run in %.1f s (%.1f s of it waiting the protocol demands)\n",
           run.count, totals.passed, totals.failed, totals.not_run, run.summary.seconds, totals.protocol_seconds);
}
