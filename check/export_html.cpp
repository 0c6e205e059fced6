// The page: its head (the board, the road and its share of the latency, the date, the version,
// the verdict and the exit status), the rules as a table in the order they ran, with --compare
// this run beside the report before, and the pictures drawn as inline SVG from the run's raw
// figures (check_trace.h): the whole run as a logic analyser shows it, with --for the long run
// window by window, and each rule's samples by their kind. No script, nothing fetched, so that it
// opens offline from a CI artifact or a mail.
#include "export_html.h"

#include "kvo_version.h"
#include "signal_name.h"

#include <cmath>
#include <ctime>

namespace {

// The run's verdict as one: failed when no board was checked or a rule failed, not complete when
// a rule did not run.
verdict run_verdict(const finished_run& run, const check_totals& totals)
{
    return run.summary.board_error != nullptr || totals.failed > 0 ? verdict::fail
           : totals.not_run > 0                                    ? verdict::not_run
                                                                   : verdict::pass;
}

// What the head says of the whole run, and what the check ends with.
void append_verdict(text_buffer* text, const finished_run& run)
{
    const check_summary& summary = run.summary;
    const check_totals totals = totals_of(run);
    append(text, "<p class=\"verdict %s\">", words_of(run_verdict(run, totals)).key);
    if (summary.board_error != nullptr) {
        append(text, "&#10007; ERROR: no board was checked: ");
        append_html_text(text, summary.board_error, board_text_max);
    } else if (summary.stop_signal != 0) {
        append(text, "&#8211; stopped by %s: %zu passed, %zu failed, %zu not run",
               signal_name(summary.stop_signal).text, totals.passed, totals.failed, totals.not_run);
    } else if (totals.failed > 0) {
        append(text, "&#10007; FAIL: %zu of %zu rules failed", totals.failed, run.count);
    } else if (totals.not_run > 0) {
        append(text, "&#8211; not complete: %zu of %zu rules not run", totals.not_run, run.count);
    } else {
        append(text, "&#10003; pass: all %zu rules passed", run.count);
    }
    append(text, "</p>\n<p class=\"status\">");
    if (summary.stop_signal != 0) {
        append(text, "kvo-check ends by the signal (a shell shows status %d)", 128 + summary.stop_signal);
    } else {
        append(text, "Exit status %d", summary.exit_status);
    }
    append(text, "</p>\n");
}

// The first rule whose samples are answers and that its judge held to its bounds; nullptr for
// none. A rule stopped or ended before its verdict has no bounds (all 0; once judged, a pass is
// above the road at the least).
const rule_result* measured_answers(const finished_run& run)
{
    for (std::size_t i = 0; i < run.count; ++i) {
        const rule_result& r = run.results[i];
        if (r.samples == sample_kind::answers && r.outcome != verdict::not_run && r.answers.pass_ms > 0) {
            return &r;
        }
    }
    return nullptr;
}

// The road, and its share of each answer where a rule measured it.
void append_road(text_buffer* text, const finished_run& run)
{
    append_html_text(text, run.summary.road);
    const rule_result* const answers = measured_answers(run);
    if (answers != nullptr) {
        append(text, "; its share of each answer's latency, measured: %.2f ms (the fastest answers)",
               answers->answers.road_ms);
    } else {
        append(text, "; its share of the latency not measured (the latency rule did not run%s)",
               run.summary.quick ? ": --quick leaves it out" : "");
    }
}

// The board's names: the device or address; on the pipes both of them, the command pipe first.
// In `code` each as code, with what it carries.
void append_board_names(text_buffer* text, const check_summary& summary, bool code)
{
    append(text, "%s", code ? "<code>" : "");
    append_html_text(text, summary.board, board_text_max);
    append(text, "%s", code ? "</code>" : "");
    if (summary.reply_pipe == nullptr) {
        return;
    }
    append(text, "%s", code ? " (commands) and <code>" : " and ");
    append_html_text(text, summary.reply_pipe, board_text_max);
    append(text, "%s", code ? "</code> (replies)" : "");
}

void append_head(text_buffer* text, const finished_run& run)
{
    const check_summary& summary = run.summary;
    char date[64] = "unknown";
    const std::time_t started = summary.started_unix_s;
    std::tm utc{};
    if (summary.started_unix_s > 0 && gmtime_r(&started, &utc) != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    append(text, "<header>\n<h1>kvo-check: ");
    append_board_names(text, summary, false);
    append(text, "</h1>\n");
    append_verdict(text, run);
    append(text, "<dl>\n<dt>Board</dt><dd>");
    append_board_names(text, summary, true);
    append(text, "</dd>\n<dt>Road</dt><dd>");
    append_road(text, run);
    append(text, "</dd>\n<dt>Date</dt><dd>%s</dd>\n<dt>kvo-check</dt><dd>%s</dd>\n", date, KVO_VERSION);
    append(text, "<dt>Run</dt><dd>%s, tolerance %g %%, %.1f s</dd>\n</dl>\n</header>\n",
           summary.quick ? "quick (--quick)" : "full", summary.tolerance_percent, summary.seconds);
}

void append_table(text_buffer* text, const finished_run& run)
{
    append(text, "<h2>The rules, in the order they ran</h2>\n<table>\n<thead><tr><th>#</th><th>Rule</th><th>Verdict"
                 "</th><th>Figures</th><th>Reason</th><th>Time (s)</th></tr></thead>\n<tbody>\n");
    for (std::size_t i = 0; i < run.count; ++i) {
        const rule_result& r = run.results[i];
        append(text, "<tr class=\"%s\" id=\"row-%s\"><td>%zu</td><td>%s</td><td class=\"verdict\">%s</td><td>",
               words_of(r.outcome).key, r.name, i + 1, r.name, words_of(r.outcome).page);
        for (std::size_t f = 0; f < r.figure_count; ++f) {
            // A count as the number it is (2288000 faults, not 2.288e+06); a measure to four figures.
            const double value = finite_figure(r.figures[f].value);
            const bool whole = std::fabs(value) < 1e12 && value == std::floor(value);
            append(text,
                   whole ? "%s<span class=\"figure\">%s&#160;%.0f</span>"
                         : "%s<span class=\"figure\">%s&#160;%.4g</span>",
                   f == 0 ? "" : " ", r.figures[f].name, value);
        }
        append(text, "</td><td>");
        append_html_text(text, r.detail);
        append(text, "</td><td>%.2f</td></tr>\n", r.seconds);
    }
    append(text, "</tbody>\n</table>\n");
}

// A rule's picture, by the kind of its samples: what a sample is called, and how it is drawn.
void append_rule_picture(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index)
{
    const bool intervals = r.samples == sample_kind::intervals;
    append(text, "<h2 id=\"picture-%s\">%s</h2>\n", r.name, r.name);
    if (samples.count == 0) {
        append(text, "<p>No %s recorded: %s.</p>\n", intervals ? "interval" : "answer",
               r.outcome == verdict::not_run ? "the rule did not run" : "none came");
        return;
    }
    append(text, "<figure>\n");
    if (intervals) {
        html_page::draw_intervals(text, r, samples, index);
    } else {
        html_page::draw_answers(text, r, samples, index);
    }
    append(text, "<figcaption>");
    append_html_text(text, r.detail);
    append(text, "</figcaption>\n</figure>\n");
}

void append_pictures(text_buffer* text, const finished_run& run)
{
    if (run.summary.trace == nullptr) {
        append(text, "<p>No figures of the run were kept: no pictures.</p>\n");
        return;
    }
    const check_trace& trace = *run.summary.trace;
    html_page::append_run(text, run, trace);
    if (trace.long_run.planned_us > 0) {
        html_page::append_long_run(text, trace);
    }
    for (std::size_t i = 0; i < run.count && i < trace.samples.size(); ++i) {
        if (run.results[i].samples != sample_kind::none) {
            append_rule_picture(text, run.results[i], trace.samples[i], i);
        }
    }
}

constexpr const char* page_style =
    "body{font-family:'DejaVu Sans',Verdana,sans-serif;color:#1a1a1a;background:#ffffff;max-width:1000px;"
    "margin:1em auto;padding:0 1em;font-size:15px;line-height:1.4}"
    "h1{font-size:1.4em;margin:0.2em 0;overflow-wrap:anywhere}h2{font-size:1.15em;margin:1.2em 0 0.4em}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:0.1em 1em;margin:0.5em 0}dt{font-weight:bold}"
    "dd{margin:0;overflow-wrap:anywhere}"
    ".verdict{font-weight:bold}p.verdict{font-size:1.2em;padding:0.3em 0.6em;border-left:8px solid}"
    "p.pass{border-color:#2d6a2d;background:#e6f2e6}"
    "p.fail{border-color:#a4000f;background:#fbe3e3;border-left-style:double;border-left-width:12px}"
    "p.not_run{border-color:#5a5a5a;background:#eeeeee;border-left-style:dashed}"
    "table{border-collapse:collapse;width:100%;font-size:0.9em}"
    "th,td{border:1px solid #8a8a8a;padding:0.25em 0.4em;text-align:left;vertical-align:top}"
    "th{background:#e0e0e0}tr.fail td{background:#fbe3e3}tr.fail td.verdict{color:#a4000f}"
    "tr.not_run td{color:#4a4a4a;font-style:italic}"
    ".figure{white-space:nowrap;font-family:'DejaVu Sans Mono',monospace;font-size:0.9em}"
    "figure{margin:0.5em 0}figcaption{font-size:0.9em;color:#3a3a3a}"
    "svg.picture{max-width:100%;height:auto;font-size:12px;font-family:'DejaVu Sans',Verdana,sans-serif}"
    "svg .axis,svg .mark{font-style:italic}svg .panel{font-weight:bold}"
    "svg .fault-label{fill:#a4000f;font-weight:bold}ul.faults{color:#a4000f}"
    "tr.worse td{background:#fbe3e3}tr.worse td.verdict{color:#a4000f}tr.better td.verdict{color:#2d6a2d}"
    "table.long-run,table.comparison{margin:0.5em 0}";

}  // namespace

void export_html(text_buffer* out, const finished_run& run)
{
    append(out,
           "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"generator\" content=\"kvo-check %s\">\n"
           "<link rel=\"icon\" href=\"data:,\">\n<title>kvo-check: ",
           KVO_VERSION);
    append_board_names(out, run.summary, false);
    append(out, "</title>\n<style>%s</style>\n</head>\n<body>\n", page_style);
    append_head(out, run);
    append_table(out, run);
    if (run.comparison != nullptr) {
        html_page::append_comparison(out, *run.comparison, run.compared_with);
    }
    append_pictures(out, run);
    append(out, "</body>\n</html>\n");
}
