// The JUnit XML file: one testcase per rule, as pytest and twister write it, so that a CI's test
// view shows each rule; the board's refusal an error of its own.
#include "check_compare.h"
#include "check_exporters.h"
#include "check_text_escape.h"
#include "kvo_version.h"

#include <cstdint>

namespace {

// Text for an XML attribute in double quotes, or for element content, as every report shows it
// (check_text_escape.h).
void append_xml(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX)
{
    append_shown(text, value, xml_syntax, limit);
}

void append_suite_head(text_buffer* text, const finished_run& run)
{
    const check_summary& summary = run.summary;
    const check_totals totals = totals_of(run);
    const std::size_t errors = summary.board_error != nullptr ? 1 : 0;
    // A testcase for each figure compared with the run before too, failed where it got worse, and
    // one skipped for each rule the run before has no samples of.
    const std::size_t unjudged = run.comparison != nullptr ? run.comparison->not_compared_count : 0;
    const std::size_t compared = (run.comparison != nullptr ? run.comparison->count : 0) + unjudged;
    const std::size_t worse = run.comparison != nullptr ? run.comparison->worse : 0;
    append(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    append(
        text,
        "<testsuites name=\"kvo-check\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"%zu\" time=\"%.3f\">\n",
        run.count + errors + compared, totals.failed + worse, errors, totals.not_run + unjudged, summary.seconds);
    append(text,
           "  <testsuite name=\"kvo-check\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"%zu\" "
           "time=\"%.3f\">\n",
           run.count + errors + compared, totals.failed + worse, errors, totals.not_run + unjudged, summary.seconds);
    append(text, "    <properties>\n      <property name=\"board\" value=\"");
    append_xml(text, summary.board, board_text_max);
    append(text, "\"/>\n      <property name=\"way\" value=\"%s\"/>\n", summary.way);
    append(text, "      <property name=\"quick\" value=\"%s\"/>\n", summary.quick ? "true" : "false");
    append(text, "      <property name=\"tolerance_percent\" value=\"%g\"/>\n", summary.tolerance_percent);
    append(text, "      <property name=\"version\" value=\"%s\"/>\n    </properties>\n", KVO_VERSION);
    if (summary.board_error != nullptr) {
        // Not a rule's failure: no rule could run. A dashboard shows an error as red, as it should.
        append(text, "    <testcase classname=\"kvo-check\" name=\"board\" time=\"%.3f\">\n      <error message=\"",
               summary.seconds);
        append_xml(text, summary.board_error, board_text_max);
        append(text, "\">");
        append_xml(text, summary.board_error, board_text_max);
        append(text, "</error>\n    </testcase>\n");
    }
}

void append_testcase(text_buffer* text, const rule_result& r)
{
    append(text, "    <testcase classname=\"kvo-check\" name=\"%s\" time=\"%.3f\">\n", r.name, r.seconds);
    if (r.figure_count > 0) {
        append(text, "      <properties>\n");
        for (std::size_t f = 0; f < r.figure_count; ++f) {
            append(text, "        <property name=\"%s\" value=\"%.3f\"/>\n", r.figures[f].name,
                   finite_figure(r.figures[f].value));
        }
        append(text, "      </properties>\n");
    }
    if (r.outcome == verdict::fail) {
        append(text, "      <failure message=\"");
        append_xml(text, r.detail);
        append(text, "\">");
        append_xml(text, r.detail);
        append(text, "</failure>\n");
    } else if (r.outcome == verdict::not_run) {
        append(text, "      <skipped message=\"");
        append_xml(text, r.detail);
        append(text, "\"/>\n");
    } else {
        append(text, "      <system-out>");
        append_xml(text, r.detail);
        append(text, "</system-out>\n");
    }
    append(text, "    </testcase>\n");
}

// Each figure compared with the run before, as a testcase of its own.
void append_comparison(text_buffer* text, const finished_run& run)
{
    const run_comparison& c = *run.comparison;
    for (std::size_t k = 0; k < c.count; ++k) {
        const compared_figure& f = c.figures[k];
        char words[128];
        format_compared(words, sizeof words, f);
        append(text, "    <testcase classname=\"kvo-check.compare\" name=\"%s %s\" time=\"0.000\">\n", f.rule,
               f.figure);
        if (f.verdict == change::worse) {
            append(text, "      <failure message=\"worse: %s\">worse than in ", words);
            append_xml(text, run.compared_with, board_text_max);
            append(text, ": %s</failure>\n", words);
        } else {
            append(text, "      <system-out>%s: %s</system-out>\n", change_key(f.verdict), words);
        }
        append(text, "    </testcase>\n");
    }
    for (std::size_t k = 0; k < c.not_compared_count; ++k) {
        append(text,
               "    <testcase classname=\"kvo-check.compare\" name=\"%s\" time=\"0.000\">\n      <skipped "
               "message=\"no samples in the run before\"/>\n    </testcase>\n",
               c.not_compared[k]);
    }
}

// The long run's faults, each with its time, as the suite's output.
void append_faults(text_buffer* text, const check_trace& trace)
{
    append(text, "    <system-out>");
    for (std::size_t k = 0; k < trace.fault_count && k < faults_listed_max; ++k) {
        char words[96];
        format_fault(words, sizeof words, trace.faults[k]);
        append(text, "fault ");
        append_xml(text, words);
        append(text, "\n");
    }
    const std::size_t listed = trace.fault_count < faults_listed_max ? trace.fault_count : faults_listed_max;
    if (faults_seen(trace) > listed) {
        append(text, "fault %zu more, not listed\n", faults_seen(trace) - listed);
    }
    append(text, "</system-out>\n");
}

}  // namespace

void export_junit(text_buffer* out, const finished_run& run)
{
    append_suite_head(out, run);
    for (std::size_t i = 0; i < run.count; ++i) {
        append_testcase(out, run.results[i]);
    }
    if (run.comparison != nullptr) {
        append_comparison(out, run);
    }
    if (lists_faults(run)) {
        append_faults(out, *run.summary.trace);
    }
    append(out, "  </testsuite>\n</testsuites>\n");
}
