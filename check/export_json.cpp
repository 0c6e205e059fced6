// The JSON file: the same as the JUnit file, and with a trace each rule's samples and the faults
// on the time line, for a program that reads the figures.
#include "check_exporters.h"
#include "check_text_escape.h"
#include "kvo_version.h"

#include <cstdint>

namespace {

// A JSON string, quotes included, as every report shows a text (check_text_escape.h).
void append_json_string(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX)
{
    append(text, "\"");
    append_shown(text, value, json_syntax, limit);
    append(text, "\"");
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
               static_cast<double>(fault.at_us) / 1e6, words_of(fault.kind).key, fault.byte);
    }
    append(text, "%s]", trace.fault_count == 0 ? "" : "\n  ");
}

void append_json_head(text_buffer* text, const finished_run& run)
{
    const check_summary& summary = run.summary;
    const check_totals totals = totals_of(run);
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
}

void append_json_rule(text_buffer* text, const finished_run& run, std::size_t i)
{
    const rule_result& r = run.results[i];
    append(text, "%s\n    {\"name\": \"%s\", \"verdict\": \"%s\", \"seconds\": %.3f, \"detail\": ", i == 0 ? "" : ",",
           r.name, words_of(r.outcome).key, r.seconds);
    append_json_string(text, r.detail);
    append(text, ", \"figures\": {");
    for (std::size_t f = 0; f < r.figure_count; ++f) {
        append(text, "%s\"%s\": %.3f", f == 0 ? "" : ", ", r.figures[f].name, finite_figure(r.figures[f].value));
    }
    append(text, "}");
    if (run.summary.trace != nullptr && i < run.summary.trace->samples.size()) {
        append_json_samples(text, run.summary.trace->samples[i]);
    }
    append(text, "}");
}

}  // namespace

void export_json(text_buffer* out, const finished_run& run)
{
    append_json_head(out, run);
    append(out, ",\n  \"rules\": [");
    for (std::size_t i = 0; i < run.count; ++i) {
        append_json_rule(out, run, i);
    }
    append(out, "%s]", run.count == 0 ? "" : "\n  ");
    if (run.summary.trace != nullptr) {
        append_json_faults(out, *run.summary.trace);
    }
    append(out, "\n}\n");
}
