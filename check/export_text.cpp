// The text on stdout: a line per rule, its verdict, its name and its figures or reason, then the
// totals.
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
    const check_totals totals = totals_of(run);
    append(out,
           "%zu rules: %zu passed, %zu failed, %zu not run in %.1f s (%.1f s of it waiting the protocol demands)\n",
           run.count, totals.passed, totals.failed, totals.not_run, run.summary.seconds, totals.protocol_seconds);
}
