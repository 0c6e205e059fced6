// The JUnit XML file: one testcase per rule, as pytest and twister write it, so that a CI's test
// view shows each rule; the board's refusal an error of its own.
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
    append(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    append(
        text,
        "<testsuites name=\"kvo-check\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"%zu\" time=\"%.3f\">\n",
        run.count + errors, totals.failed, errors, totals.not_run, summary.seconds);
    append(text,
           "  <testsuite name=\"kvo-check\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"%zu\" "
           "time=\"%.3f\">\n",
           run.count + errors, totals.failed, errors, totals.not_run, summary.seconds);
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

}  // namespace

void export_junit(text_buffer* out, const finished_run& run)
{
    append_suite_head(out, run);
    for (std::size_t i = 0; i < run.count; ++i) {
        append_testcase(out, run.results[i]);
    }
    append(out, "  </testsuite>\n</testsuites>\n");
}
