// The page's section of the long run (--for): how long it ran of how long planned, its faults by
// kind, and its windows' figures as series over the whole duration, each period's drift above the
// answers' mean and p99, with each of its faults marked on the time axis where it happened. Over
// hours a slow drift, or faults that gather at one hour, is what this picture is for.
#include "export_html.h"

#include "check_protocol.h"
#include "signal_name.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace html_page {

namespace {

constexpr std::size_t period_count = sizeof check_periods_ms / sizeof check_periods_ms[0];

// Each period's series has a dash pattern and a marker of its own besides its colour, so that a
// grey print tells the five apart.
struct series_look {
    const char* colour;
    const char* dashes;  // "" solid
};

constexpr std::array<series_look, period_count> period_looks{{
    {"#1f4e8c", ""},
    {"#2d6a2d", "8 4"},
    {"#8c4a1f", "2 3"},
    {"#6a2d6a", "12 3 3 3"},
    {"#1a1a1a", "6 2 2 2 2 2"},
}};

// The marker of series `kind` centred on (x, y), as path data: a circle, a square, a triangle, a
// diamond, a cross.
void marker(text_buffer* text, std::size_t kind, double x, double y)
{
    switch (kind % period_count) {
    case 0:
        append(text, "M%.1f %.1fa3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0-7 0", x - 3.5, y);
        return;
    case 1:
        append(text, "M%.1f %.1fh6v6h-6Z", x - 3, y - 3);
        return;
    case 2:
        append(text, "M%.1f %.1fl4 7h-8Z", x, y - 4.5);
        return;
    case 3:
        append(text, "M%.1f %.1fl4 4-4 4-4-4Z", x, y - 4);
        return;
    default:
        append(text, "M%.1f %.1fl7 7m0-7l-7 7", x - 3.5, y - 3.5);
        return;
    }
}

// The windows kept, never beyond their room.
std::size_t windows_of(const long_run_record& rec)
{
    return std::min(rec.window_count, rec.windows.size());
}

// A figure of one window, for a series: whether the window has it, and its value.
struct window_value {
    bool has = false;
    double value = 0;
};

using window_figure = window_value (*)(const long_window& w, std::size_t series);

window_value drift_of(const long_window& w, std::size_t series)
{
    const window_period& p = w.periods[series];
    return {p.intervals > 0, drawable(finite_figure(p.drift_percent))};
}

window_value answer_mean_of(const long_window& w, std::size_t)
{
    return {w.answers > 0, drawable(finite_figure(w.answer_mean_ms))};
}

window_value answer_p99_of(const long_window& w, std::size_t)
{
    return {w.answers > 0, drawable(finite_figure(w.answer_p99_ms))};
}

// The time axis: since the long run began, in minutes for a run of two minutes or more.
struct time_axis {
    scale t;
    double unit_us = 1e6;
    const char* unit = "s";
};

time_axis time_axis_of(const long_run_record& rec)
{
    const double span_us = static_cast<double>(std::max(rec.end_us - rec.start_us, 1LL));
    time_axis axis;
    if (span_us >= 120e6) {
        axis.unit_us = 60e6;
        axis.unit = "min";
    }
    axis.t = scale{0, span_us / axis.unit_us, 70, 940};
    return axis;
}

double time_of(const time_axis& axis, const long_run_record& rec, long long at_us)
{
    return at(axis.t, static_cast<double>(at_us - rec.start_us) / axis.unit_us);
}

// A window's place on the time axis: its middle.
double window_x(const time_axis& axis, const long_run_record& rec, const long_window& w)
{
    return time_of(axis, rec, w.start_us + (w.end_us - w.start_us) / 2);
}

// The least and the most of a figure over every window that has it, in `series` from `first`.
sample_range figure_range(const long_run_record& rec, window_figure pick, std::size_t first, std::size_t series,
                          sample_range seed)
{
    for (std::size_t w = 0; w < windows_of(rec); ++w) {
        for (std::size_t s = first; s < first + series; ++s) {
            const window_value v = pick(rec.windows[w], s);
            if (v.has) {
                seed.lo = std::min(seed.lo, v.value);
                seed.hi = std::max(seed.hi, v.value);
            }
        }
    }
    return seed;
}

// One series: a line through the windows that have the figure (broken where one lacks it), and
// a marker on each.
void draw_series(text_buffer* text, const time_axis& axis, const scale& y, const long_run_record& rec,
                 window_figure pick, std::size_t series, const series_look& look, std::size_t kind)
{
    append(text, "<path class=\"series\" d=\"");
    bool drawing = false;
    for (std::size_t w = 0; w < windows_of(rec); ++w) {
        const window_value v = pick(rec.windows[w], series);
        if (v.has) {
            append(text, "%s%.1f %.1f", drawing ? "L" : "M", window_x(axis, rec, rec.windows[w]), at(y, v.value));
        }
        drawing = v.has;
    }
    append(text, "\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"", look.colour);
    append_dashes(text, look.dashes);
    append(text, "/>\n<path d=\"");
    for (std::size_t w = 0; w < windows_of(rec); ++w) {
        const window_value v = pick(rec.windows[w], series);
        if (v.has) {
            marker(text, kind, window_x(axis, rec, rec.windows[w]), at(y, v.value));
        }
    }
    append(text, "\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"1.5\"/>\n", look.colour);
}

// Above, each period's drift window by window, around a dashed zero.
void drift_panel(text_buffer* text, const time_axis& axis, const long_run_record& rec)
{
    const sample_range seen = figure_range(rec, drift_of, 0, period_count, {-1, 1});
    const double pad = (seen.hi - seen.lo) * 0.08;
    const scale y{seen.lo - pad, seen.hi + pad, 190, 40};
    append(text, "<text x=\"100\" y=\"18\" class=\"panel\">each period's drift in each window (%%)</text>\n");
    append(text, "<path d=\"M70 %.1fH940\" stroke=\"%s\" stroke-dasharray=\"3 3\"/>\n", at(y, 0), soft_ink);
    for (std::size_t p = 0; p < period_count; ++p) {
        draw_series(text, axis, y, rec, drift_of, p, period_looks[p], p);
    }
    y_ticks(text, y, 70, 5, "%");
    for (std::size_t p = 0; p < period_count; ++p) {
        const double x = 70 + 140 * static_cast<double>(p);
        const series_look& look = period_looks[p];
        append(text, "<path d=\"M%.0f 212h30\" stroke=\"%s\" stroke-width=\"1.5\"", x, look.colour);
        append_dashes(text, look.dashes);
        append(text, "/><path d=\"");
        marker(text, p, x + 15, 212);
        append(text,
               "\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"1.5\"/><text x=\"%.0f\" y=\"217\">%d ms "
               "('%zu')</text>\n",
               look.colour, x + 36, check_periods_ms[p], p + 1);
    }
}

// Below, the answers' mean and p99 window by window, under the bound an answer is a fault beyond.
void answer_panel(text_buffer* text, const time_axis& axis, const long_run_record& rec)
{
    const double bound = drawable(finite_figure(rec.answer_bound_ms));
    const sample_range seen =
        figure_range(rec, answer_mean_of, 0, 1, figure_range(rec, answer_p99_of, 0, 1, {0, std::max(bound, 1.0)}));
    const scale y{seen.lo, seen.hi + (seen.hi - seen.lo) * 0.08, 380, 256};
    append(text, "<text x=\"100\" y=\"244\" class=\"panel\">answers to h in each window (ms): the mean and the "
                 "p99</text>\n");
    if (bound > 0) {
        append(text, "<path d=\"M70 %.1fH940\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"12 3 3 3\"/>",
               at(y, bound), fault_ink);
        append(text, "<text x=\"936\" y=\"%.1f\" text-anchor=\"end\" class=\"mark\">bound %.2f ms</text>\n",
               at(y, bound) - 4, bound);
    }
    draw_series(text, axis, y, rec, answer_mean_of, 0, {ink, ""}, 1);
    draw_series(text, axis, y, rec, answer_p99_of, 0, {bar_fill, "8 4"}, 2);
    y_ticks(text, y, 70, 4, "ms");
}

// The trace keeps the whole run's faults: the long run's are those within its time.
bool in_long_run(const long_run_record& rec, const trace_fault& fault)
{
    return fault.at_us >= rec.start_us && fault.at_us <= rec.end_us;
}

// Each fault of the long run where it happened: a dashed line through both panels and its shape
// on the time axis, its words on its title.
void fault_marks(text_buffer* text, const time_axis& axis, const check_trace& trace)
{
    const long_run_record& rec = trace.long_run;
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        if (!in_long_run(rec, fault)) {
            continue;
        }
        const fault_words& words = words_of(fault.kind);
        const double x = time_of(axis, rec, fault.at_us);
        append(text, "<g class=\"fault %s\"><title>%s %s at %.3f s</title>", words.key, words.words,
               shown_byte(fault.byte).text, ms(fault.at_us) / 1000);
        append(text, "<path d=\"M%.1f 40V388\" stroke=\"%s\" stroke-width=\"1\" stroke-dasharray=\"3 2\"/>", x,
               fault_ink);
        fault_shape(text, shape_of(fault.kind), x, 396);
        append(text, "</g>\n");
    }
}

// The faults of the long run in all, those beyond the trace's cap too.
std::size_t fault_total(const long_run_record& rec)
{
    std::size_t total = 0;
    for (const std::size_t count : rec.faults) {
        total += count;
    }
    return total;
}

// The picture's title, and its figures in words, read out in its place.
void long_run_words(text_buffer* text, const time_axis& axis, const check_trace& trace)
{
    const long_run_record& rec = trace.long_run;
    append(text,
           "<title>The long run, %zu windows of %.0f s: each period's drift, the answers' mean and p99, and "
           "the faults</title>\n<desc>",
           rec.window_count, ms(rec.window_us) / 1000);
    for (std::size_t p = 0; p < period_count; ++p) {
        const sample_range drift = figure_range(rec, drift_of, p, 1, {1e300, -1e300});
        if (drift.lo <= drift.hi) {
            append(text, "%d ms drifts %+.2f to %+.2f %%; ", check_periods_ms[p], drift.lo, drift.hi);
        } else {
            append(text, "%d ms has no interval; ", check_periods_ms[p]);
        }
    }
    const sample_range mean = figure_range(rec, answer_mean_of, 0, 1, {1e300, -1e300});
    const sample_range p99 = figure_range(rec, answer_p99_of, 0, 1, {1e300, -1e300});
    if (mean.lo <= mean.hi) {
        append(text, "the answers' mean %.2f to %.2f ms, their p99 %.2f to %.2f ms; ", mean.lo, mean.hi, p99.lo,
               p99.hi);
    }
    append(text, "%zu faults, the time axis in %s", fault_total(rec), axis.unit);
    std::size_t said = 0;
    for (std::size_t k = 0; k < trace.fault_count && said < 10; ++k) {
        const trace_fault& fault = trace.faults[k];
        if (in_long_run(rec, fault)) {
            append(text, "%s %s at %.3f s", said++ == 0 ? ":" : ";", words_of(fault.kind).words,
                   ms(fault.at_us) / 1000);
        }
    }
    append(text, ".</desc>\n");
}

void draw_long_run(text_buffer* text, const check_trace& trace)
{
    const long_run_record& rec = trace.long_run;
    const time_axis axis = time_axis_of(rec);
    open_svg(text, "long-run", 480);
    long_run_words(text, axis, trace);
    drift_panel(text, axis, rec);
    answer_panel(text, axis, rec);
    append(text, "<text x=\"8\" y=\"400\">faults</text>\n");
    fault_marks(text, axis, trace);
    char name[48];
    snprintf(name, sizeof name, "%s since the long run began", axis.unit);
    x_ticks(text, axis.t, 410, 12, name);
    append(text, "<path d=\"M70 466h30\" stroke=\"%s\" stroke-width=\"1.5\"/><path d=\"", ink);
    marker(text, 1, 85, 466);
    append(text,
           "\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"1.5\"/><text x=\"106\" y=\"471\">mean</text>"
           "<path d=\"M170 466h30\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/><path d=\"",
           ink, bar_fill);
    marker(text, 2, 185, 466);
    append(text, "\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"1.5\"/><text x=\"206\" y=\"471\">p99</text>\n",
           bar_fill);
    fault_legend(text, 470, 466);
    append(text, "\n</svg>\n");
}

// The whole long run's figures, period by period and for the answers.
void long_run_table(text_buffer* text, const long_run_record& rec)
{
    append(text, "<table class=\"long-run\">\n<thead><tr><th>Over the whole long run</th><th>Samples</th><th>Mean (ms)"
                 "</th><th>Jitter (ms)</th><th>Drift (%%)</th></tr></thead>\n<tbody>\n");
    for (std::size_t p = 0; p < period_count; ++p) {
        const window_period& figures = rec.periods[p];
        append(text, "<tr><td>period %d ms</td><td>%zu</td><td>%.3f</td><td>%.3f</td><td>%+.2f</td></tr>\n",
               check_periods_ms[p], figures.intervals, finite_figure(figures.mean_ms), finite_figure(figures.jitter_ms),
               finite_figure(figures.drift_percent));
    }
    append(text,
           "<tr><td>answers to h</td><td>%zu</td><td>%.3f</td><td>p99 %.3f</td><td>bound %.2f ms</td></tr>\n"
           "</tbody>\n</table>\n",
           rec.answers, finite_figure(rec.answer_mean_ms), finite_figure(rec.answer_p99_ms),
           finite_figure(rec.answer_bound_ms));
}

}  // namespace

void append_long_run(text_buffer* text, const check_trace& trace)
{
    const long_run_record& rec = trace.long_run;
    append(text,
           "<h2 id=\"section-long-run\">The long run</h2>\n<p class=\"long-run\">It ran %.1f s of the %.0f s planned",
           ms(rec.end_us - rec.start_us) / 1000, ms(rec.planned_us) / 1000);
    if (rec.stop_signal != 0) {
        append(text, ": cut short by %s", signal_name(rec.stop_signal).text);
    }
    append(text, "; %zu cycles in %zu windows of %.0f s.</p>\n", rec.cycles, rec.window_count,
           ms(rec.window_us) / 1000);
    const std::size_t total = fault_total(rec);
    if (total == 0) {
        append(text, "<p>No fault in the long run.</p>\n");
    } else {
        append(text, "<p>%zu fault%s in the long run, by kind:</p>\n<ul class=\"faults\">\n", total,
               total == 1 ? "" : "s");
        for (std::size_t k = 0; k < rec.faults.size(); ++k) {
            if (rec.faults[k] > 0) {
                append(text, "<li class=\"%s\">%s: %zu</li>\n", fault_word_table[k].key, fault_word_table[k].words,
                       rec.faults[k]);
            }
        }
        append(text, "</ul>\n");
    }
    long_run_table(text, rec);
    if (windows_of(rec) == 0) {
        append(text, "<p>No window of the long run closed: no picture.</p>\n");
        return;
    }
    append(text, "<figure>\n");
    draw_long_run(text, trace);
    append(text, "<figcaption>The long run window by window: each period's drift above, the answers' mean and p99 "
                 "below, each fault marked on the time axis where it happened.");
    if (trace.faults_dropped > 0) {
        append(text,
               " <strong>Only the first %zu faults of the whole run are marked; %zu more are not (their counts are in "
               "the list above).</strong>",
               trace.fault_count, trace.faults_dropped);
    }
    append(text, "</figcaption>\n</figure>\n");
}

}  // namespace html_page
