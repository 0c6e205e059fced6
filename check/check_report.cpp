#include "check_report.h"

#include "check_text_escape.h"
#include "kvo_version.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

const char* verdict_word(verdict outcome)
{
    switch (outcome) {
    case verdict::pass:
        return "pass";
    case verdict::fail:
        return "FAIL";
    case verdict::not_run:
        break;
    }
    return "not run";
}

// Text for an XML attribute in double quotes, or for element content, as every report shows it
// (check_text_escape.h).
void append_xml(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX)
{
    append_shown(text, value, xml_syntax, limit);
}

// The same for a JSON string, quotes included.
void append_json_string(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX)
{
    append(text, "\"");
    append_shown(text, value, json_syntax, limit);
    append(text, "\"");
}

// A figure as a number both formats take: no NaN nor infinity, which neither JSON nor a reader of
// JUnit properties expects.
double finite_figure(double value)
{
    return std::isfinite(value) ? value : 0;
}

// A rule's samples in milliseconds, microsecond by microsecond as they were measured.
void append_json_samples(text_buffer* text, const trace_samples& samples)
{
    append(text, ", \"samples_ms\": [");
    for (std::size_t k = 0; k < samples.count; ++k) {
        append(text, "%s%.3f", k == 0 ? "" : ", ", static_cast<double>(samples.us[k]) / 1000.0);
    }
    append(text, "]");
}

void append_json_faults(text_buffer* text, const check_trace& trace)
{
    append(text, ",\n  \"bytes_dropped\": %zu,\n  \"faults\": [", trace.bytes_dropped);
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        append(text, "%s\n    {\"at_s\": %.6f, \"kind\": \"%s\", \"byte\": %u}", k == 0 ? "" : ",",
               static_cast<double>(fault.at_us) / 1e6, trace_fault_key(fault.kind), fault.byte);
    }
    append(text, "%s]", trace.fault_count == 0 ? "" : "\n  ");
}

}  // namespace

const char* verdict_key(verdict outcome)
{
    switch (outcome) {
    case verdict::pass:
        return "pass";
    case verdict::fail:
        return "fail";
    case verdict::not_run:
        break;
    }
    return "not_run";
}

text_buffer text_on(char* data, std::size_t size)
{
    text_buffer text;
    text.data = data;
    text.size = size;
    data[0] = '\0';
    return text;
}

// printf's own way, its format checked by the compiler (the attribute on the declaration).
void append(text_buffer* text, const char* format, ...)  // NOLINT(cert-dcl50-cpp)
{
    if (text->cut) {
        return;
    }
    const std::size_t room = text->size - text->length;
    va_list args;
    va_start(args, format);
    // The analyzer, run on this file after another in one clang-tidy, loses the va_start above.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int wrote = vsnprintf(text->data + text->length, room, format, args);
    va_end(args);
    if (wrote < 0 || static_cast<std::size_t>(wrote) >= room) {
        // Nothing of a piece that does not fit: the text ends with the last whole one.
        text->cut = true;
        text->data[text->length] = '\0';
        return;
    }
    text->length += static_cast<std::size_t>(wrote);
}

check_totals totals_of(const rule_result* results, std::size_t count)
{
    check_totals totals;
    for (std::size_t i = 0; i < count; ++i) {
        switch (results[i].outcome) {
        case verdict::pass:
            ++totals.passed;
            break;
        case verdict::fail:
            ++totals.failed;
            break;
        case verdict::not_run:
            ++totals.not_run;
            break;
        }
        totals.protocol_seconds += results[i].protocol_seconds;
    }
    return totals;
}

void format_rule_line(text_buffer* text, const rule_result& result)
{
    append(text, "%-8s %-12s ", verdict_word(result.outcome), result.name);
    append_shown(text, result.detail);
    append(text, "\n");
}

void format_report(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    if (summary.board_error != nullptr) {
        append(text, "%-8s %-12s ", "ERROR", "board");
        append_shown(text, summary.board_error);
        append(text, "\n");
    }
    for (std::size_t i = 0; i < count; ++i) {
        format_rule_line(text, results[i]);
    }
    const check_totals totals = totals_of(results, count);
    append(text,
           "%zu rules: %zu passed, %zu failed, %zu not run in %.1f s (%.1f s of it waiting the protocol demands)\n",
           count, totals.passed, totals.failed, totals.not_run, summary.seconds, totals.protocol_seconds);
}

void format_junit(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    const check_totals totals = totals_of(results, count);
    const std::size_t errors = summary.board_error != nullptr ? 1 : 0;
    append(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    append(
        text,
        "<testsuites name=\"kvo-check\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"%zu\" time=\"%.3f\">\n",
        count + errors, totals.failed, errors, totals.not_run, summary.seconds);
    append(text,
           "  <testsuite name=\"kvo-check\" tests=\"%zu\" failures=\"%zu\" errors=\"%zu\" skipped=\"%zu\" "
           "time=\"%.3f\">\n",
           count + errors, totals.failed, errors, totals.not_run, summary.seconds);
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
    for (std::size_t i = 0; i < count; ++i) {
        const rule_result& r = results[i];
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
    append(text, "  </testsuite>\n</testsuites>\n");
}

void format_json(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    const check_totals totals = totals_of(results, count);
    append(text, "{\n  \"program\": \"kvo-check\",\n  \"version\": \"%s\",\n  \"board\": ", KVO_VERSION);
    append_json_string(text, summary.board, board_text_max);
    append(text, ",\n  \"way\": \"%s\",\n  \"quick\": %s,\n  \"tolerance_percent\": %g,\n", summary.way,
           summary.quick ? "true" : "false", summary.tolerance_percent);
    append(text, "  \"seconds\": %.3f,\n  \"protocol_seconds\": %.3f,\n", summary.seconds, totals.protocol_seconds);
    append(text, "  \"passed\": %zu,\n  \"failed\": %zu,\n  \"not_run\": %zu,\n  \"error\": ", totals.passed,
           totals.failed, totals.not_run);
    if (summary.board_error != nullptr) {
        append_json_string(text, summary.board_error, board_text_max);
    } else {
        append(text, "null");
    }
    append(text, ",\n  \"rules\": [");
    for (std::size_t i = 0; i < count; ++i) {
        const rule_result& r = results[i];
        append(text,
               "%s\n    {\"name\": \"%s\", \"verdict\": \"%s\", \"seconds\": %.3f, \"detail\": ", i == 0 ? "" : ",",
               r.name, verdict_key(r.outcome), r.seconds);
        append_json_string(text, r.detail);
        append(text, ", \"figures\": {");
        for (std::size_t f = 0; f < r.figure_count; ++f) {
            append(text, "%s\"%s\": %.3f", f == 0 ? "" : ", ", r.figures[f].name, finite_figure(r.figures[f].value));
        }
        append(text, "}");
        if (summary.trace != nullptr && i < summary.trace->samples.size()) {
            append_json_samples(text, summary.trace->samples[i]);
        }
        append(text, "}");
    }
    append(text, "%s]", count == 0 ? "" : "\n  ");
    if (summary.trace != nullptr) {
        append_json_faults(text, *summary.trace);
    }
    append(text, "\n}\n");
}
