// The page's parts (export_html*.cpp), shared among its files: its escaping
// (export_html_text.cpp), its inks, the SVG drawing helpers (export_html_svg.cpp), each rule's
// picture (export_html_rules.cpp), the whole run's time line (export_html_timeline.cpp), the long
// run's windows (export_html_long_run.cpp) and this run beside a run before
// (export_html_compare.cpp). The page itself is export_html (check_exporters.h); it draws only
// what the finished run holds.
#pragma once

#include "check_exporters.h"
#include "check_text_escape.h"

#include <cstddef>
#include <cstdint>

/// At most `limit` bytes of `value` as HTML text, good in element content and in a quoted
/// attribute alike: shown as every report shows a text not the check's own (check_text_escape.h:
/// a byte of no printable UTF-8 character as "\xNN"), then <, >, &, " and ' as references.
void append_html_text(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX);

namespace html_page {

// Dark on light, and each colour has a shape or a pattern beside it, so that a grey print reads.
constexpr const char* ink = "#1a1a1a";
constexpr const char* soft_ink = "#5a5a5a";
constexpr const char* bar_fill = "#3b5b8c";
constexpr const char* fault_ink = "#a4000f";
constexpr const char* command_ink = "#1f4e8c";
constexpr const char* reply_ink = "#2d6a2d";

/// A byte as the check's lines show it, the page's markup escaped as well.
inline quoted_byte shown_byte(unsigned char byte)
{
    return quote_byte(byte, "<>&\"");
}

inline double ms(long long us)
{
    return static_cast<double>(us) / 1000.0;
}

/// A value held to what a picture can place: a figure read from a file may be as large as a
/// double goes, where a scale's span would overflow.
inline double drawable(double value)
{
    return value < -1e15 ? -1e15 : value > 1e15 ? 1e15 : value;
}

/// A linear map from values to pixels; `to` below `from` for an axis that grows upwards.
struct scale {
    double lo = 0;
    double hi = 1;
    double from = 0;
    double to = 1;
};

/// Where `value` falls on `s`.
double at(const scale& s, double value);

/// Ticks and their numbers under a horizontal axis at `y`, at most `most` of them, and the axis's
/// name at its end.
void x_ticks(text_buffer* text, const scale& s, double y, int most, const char* name);

/// The same beside a vertical axis at `x`, its name above it.
void y_ticks(text_buffer* text, const scale& s, double x, int most, const char* name);

/// The start of a picture: its size, named `id`, `height` pixels high.
void open_svg(text_buffer* text, const char* id, double height);

/// The hatch of a tolerance band ("ID-band") and of the road's share ("ID-road"), named after the
/// picture.
void svg_defs(text_buffer* text, const char* id);

/// A histogram of `samples` (in ms) on `x`, its bars up from `base` to at most `top`, with its
/// count axis.
void draw_bars(text_buffer* text, const double* samples, std::size_t count, const scale& x, double base, double top);

/// The attribute that dashes a line as `dashes` says ("8 4"), nothing for "" (solid).
void append_dashes(text_buffer* text, const char* dashes);

/// A vertical mark at `value` on `x` from `y0` to `y1`, dashed as `dashes` says ("" solid), with
/// its name above it, anchored as `anchor` says.
void mark_x(text_buffer* text, const scale& x, double value, double y0, double y1, const char* dashes, const char* name,
            const char* anchor);

/// A fault's mark, centred on (x, y), by its shape (check_trace.h: shape_of): a diamond for a
/// stray byte, a ring for a fault of a reply, a triangle for one of an event.
void fault_shape(text_buffer* text, fault_shape_kind shape, double x, double y);

/// The three shapes with their words, in a row from `x` on the line at `y`.
void fault_legend(text_buffer* text, double x, double y);

struct sample_range {
    double lo = 0;
    double hi = 0;
};

/// The least and the most of `count` values, at least one.
sample_range range_of(const double* values, std::size_t count);

/// The picture of a rule whose samples are intervals, held to `r.intervals`: how many of each,
/// and each in its turn. `index` is the rule's place, which names the picture.
void draw_intervals(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index);

/// The picture of a rule whose samples are answers, held to `r.answers`: how many of each latency,
/// with the road's share and the half-pass and one-pass marks.
void draw_answers(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index);

/// The section of the whole run: its time line, and under it its faults in words.
void append_run(text_buffer* text, const finished_run& run, const check_trace& trace);

/// The section of the long run (--for), for a trace whose long run was planned: how long it ran
/// of how long planned, its faults by kind, and its windows' figures over the whole duration with
/// each of its faults where it happened (export_html_long_run.cpp).
void append_long_run(text_buffer* text, const check_trace& trace);

/// The section of this run beside the report before (--compare), that report's path named: every
/// compared figure in a table, and drawn old beside new against the noise and the least change
/// (export_html_compare.cpp).
void append_comparison(text_buffer* text, const run_comparison& comparison, const char* compared_with);

}  // namespace html_page
