// The JSON file: the same as the JUnit file, and with a trace each rule's samples and the faults
// on the time line, for a program that reads the figures.
#include "check_compare.h"
#include "check_exporters.h"
#include "check_old_report.h"
#include "check_protocol.h"
#include "signal_name.h"
#include "check_text_escape.h"
#include "kvo_version.h"

#include <cstdint>

namespace {

// A JSON string, quotes included, as every report shows a text (check_text_escape.h).
void append_json_string(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX)
{
    // The limit goes to append_shown alone, so both quotes are written whatever the value's
    // length.
    append(text, "\"");
    append_shown(text, value, json_syntax, limit);
    append(text, "\"");
}

// A rule's samples in milliseconds, microsecond by microsecond as they were measured.
void append_json_samples(text_buffer* text, const trace_samples& samples)
{
    // The text starts with a comma, so it must follow a finished member of the rule's object;
    // append_json_rule calls it right after "figures". With no samples the array is written empty.
    append(text, ", \"samples_ms\": [");
    for (std::size_t k = 0; k < samples.count; ++k) {
        // Three decimals of a millisecond keep the whole microsecond: 1234 us is written as 1.234.
        append(text, "%s%.3f", k == 0 ? "" : ", ", static_cast<double>(samples.us[k]) / 1000.0);
    }
    append(text, "]");
}

// Lists every fault the trace holds, without the faults_listed_max cut that the text and JUnit
// reports make. It opens with a comma and ends without one, so it fits after any finished
// top-level member.
void append_json_faults(text_buffer* text, const check_trace& trace)
{
    append(text, ",\n  \"bytes_dropped\": %zu,\n  \"faults\": [", trace.bytes_dropped);
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        // Six decimals of a second keep the microsecond: 1500250 us becomes 1.500250.
        append(text, "%s\n    {\"at_s\": %.6f, \"kind\": \"%s\", \"byte\": %u}", k == 0 ? "" : ",",
               static_cast<double>(fault.at_us) / 1e6, words_of(fault.kind).key, fault.byte);
    }
    // With no faults the bracket closes on the same line, giving "faults": []; otherwise it goes
    // on a line of its own.
    append(text, "%s],\n  \"faults_dropped\": %zu", trace.fault_count == 0 ? "" : "\n  ", trace.faults_dropped);
}

// Writes one "periods" member with no comma on either side, because it serves both the whole run
// and each window; the caller sets the separators.
void append_json_window_periods(text_buffer* text, const std::array<window_period, 5>& periods)
{
    append(text, "\"periods\": [");
    for (std::size_t p = 0; p < periods.size(); ++p) {
        const window_period& period = periods[p];
        // The period itself comes from check_periods_ms at the same index, so that table and the
        // record's array must keep the same order. The figures go through finite_figure because
        // JSON has no way to write the nan or inf that printf would produce.
        append(text, "%s{\"period_ms\": %d, \"intervals\": %zu, \"mean_ms\": %.3f, \"jitter_ms\": %.3f, "
               "\"drift_percent\": %.3f}", p == 0 ? "" : ", ", check_periods_ms[p], period.intervals,
               finite_figure(period.mean_ms), finite_figure(period.jitter_ms), finite_figure(period.drift_percent));
    }
    append(text, "]");
}

// The long run's record: its span, its faults by kind, its figures over all and window by window.
void append_json_long_run(text_buffer* text, const long_run_record& record)
{
    append(text, ",\n  \"long_run\": {\"planned_s\": %.3f, \"start_s\": %.6f, \"end_s\": %.6f, \"window_s\": %.3f, "
           "\"cycles\": %zu, \"stopped_by\": ", static_cast<double>(record.planned_us) / 1e6,
           static_cast<double>(record.start_us) / 1e6, static_cast<double>(record.end_us) / 1e6,
           static_cast<double>(record.window_us) / 1e6, record.cycles);
    // The text before this ends at the key, so both branches must write a value: the signal's
    // name, or null when the number is 0.
    if (record.stop_signal != 0) {
        append(text, "\"%s\"", signal_name(record.stop_signal).text);
    } else {
        append(text, "null");
    }
    append(text, ",\n    \"faults\": {");
    // A count for each kind, zeros included, unlike the top-level "faults", which is a list of
    // single faults. The index picks both the count and its key, so fault_word_table must follow
    // the order of record.faults.
    for (std::size_t k = 0; k < record.faults.size(); ++k) {
        append(text, "%s\"%s\": %zu", k == 0 ? "" : ", ", fault_word_table[k].key, record.faults[k]);
    }
    append(text, "},\n    \"answers\": %zu, \"answer_mean_ms\": %.3f, \"answer_p99_ms\": %.3f, \"answer_bound_ms\": %.3f, ",
           record.answers, finite_figure(record.answer_mean_ms), finite_figure(record.answer_p99_ms),
           finite_figure(record.answer_bound_ms));
    append_json_window_periods(text, record.periods);
    append(text, ",\n    \"windows\": [");
    for (std::size_t w = 0; w < record.window_count; ++w) {
        const long_window& window = record.windows[w];
        append(text, "%s\n      {\"start_s\": %.3f, \"end_s\": %.3f, \"faults\": %zu, \"answers\": %zu, "
               "\"answer_mean_ms\": %.3f, \"answer_p99_ms\": %.3f, ", w == 0 ? "" : ",",
               static_cast<double>(window.start_us) / 1e6, static_cast<double>(window.end_us) / 1e6, window.faults,
               window.answers, finite_figure(window.answer_mean_ms), finite_figure(window.answer_p99_ms));
        append_json_window_periods(text, window.periods);
        append(text, "}");
    }
    // Closes the windows array and then the long_run object opened at the top of this function.
    append(text, "%s]}", record.window_count == 0 ? "" : "\n    ");
}

// This run beside the report before: each figure, old and new, its noise and its verdict.
void append_json_comparison(text_buffer* text, const finished_run& run)
{
    // Dereferenced without a test: export_json calls this only when run.comparison is set, and
    // main sets compared_with along with it.
    const run_comparison& c = *run.comparison;
    append(text, ",\n  \"comparison\": {\"with\": ");
    append_json_string(text, run.compared_with, board_text_max);
    append(text, ", \"max_change_percent\": %g, \"worse\": %zu, \"better\": %zu, \"same\": %zu, \"figures\": [",
           c.max_change_percent, c.worse, c.better, c.same);
    for (std::size_t k = 0; k < c.count; ++k) {
        const compared_figure& f = c.figures[k];
        append(text, "%s\n    {\"rule\": \"%s\", \"figure\": \"%s\", \"old\": %.3f, \"new\": %.3f, \"noise\": %.3f, "
               "\"least\": %.3f, \"verdict\": \"%s\"}", k == 0 ? "" : ",", f.rule, f.figure,
               finite_figure(f.old_value), finite_figure(f.new_value), finite_figure(f.noise), finite_figure(f.least),
               change_key(f.verdict));
    }
    append(text, "%s], \"not_compared\": [", c.count == 0 ? "" : "\n  ");
    for (std::size_t k = 0; k < c.not_compared_count; ++k) {
        append(text, "%s\"%s\"", k == 0 ? "" : ", ", c.not_compared[k]);
    }
    append(text, "]}");
}

// Opens the document's outer brace, which export_json closes, and ends after the value of "error"
// with no comma; whatever follows brings its own.
void append_json_head(text_buffer* text, const finished_run& run)
{
    const check_summary& summary = run.summary;
    const check_totals totals = totals_of(run);
    append(text, "{\n  \"program\": \"kvo-check\",\n  \"report_format\": %d,\n  \"version\": \"%s\",\n  \"board\": ",
           report_format_version, KVO_VERSION);
    // load_comparison in main.cpp builds the board's text with the same json_syntax and
    // board_text_max to match it against an older report. A change to the escaping or the limit
    // has to be made in both places.
    append_json_string(text, summary.board, board_text_max);
    append(text, ",\n  \"way\": \"%s\",\n  \"road\": ", summary.way);
    append_json_string(text, summary.road);
    append(text, ",\n  \"quick\": %s,\n  \"tolerance_percent\": %g,\n", summary.quick ? "true" : "false",
           summary.tolerance_percent);
    append(text, "  \"seconds\": %.3f,\n  \"protocol_seconds\": %.3f,\n", summary.seconds, totals.protocol_seconds);
    append(text, "  \"passed\": %zu,\n  \"failed\": %zu,\n  \"not_run\": %zu,\n  \"error\": ", totals.passed,
           totals.failed, totals.not_run);
    // The key is present in every document; null means that the board gave no error.
    if (summary.board_error != nullptr) {
        append_json_string(text, summary.board_error, board_text_max);
    } else {
        append(text, "null");
    }
}

// The index i does more than pick the result: 0 leaves out the leading comma, and the same i
// selects the rule's samples in the trace, so results and samples must be in the same order.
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
    // The null test must come first, as the size is read through the pointer. Without a trace, or
    // with an index beyond its samples, "samples_ms" is left out altogether rather than written
    // empty.
    if (run.summary.trace != nullptr && i < run.summary.trace->samples.size()) {
        append_json_samples(text, run.summary.trace->samples[i]);
    }
    append(text, "}");
}

}  // namespace

// Each section after the head starts with its own comma, so the optional ones can be left out
// without leaving a stray comma. For a refused board the rules are still listed, since main has
// marked them as not run.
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
        // A planned length of 0 leaves out the whole "long_run" member.
        if (run.summary.trace->long_run.planned_us > 0) {
            append_json_long_run(out, run.summary.trace->long_run);
        }
    }
    if (run.comparison != nullptr) {
        append_json_comparison(out, run);
    }
    append(out, "\n}\n");
}
