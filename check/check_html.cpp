/*
 * Writes a finished run as one HTML page into a caller's text_buffer, from the doctype to the
 * closing tag, in a single forward pass. format_html sets the order: the head with its verdict,
 * the table of rules, then the pictures drawn as inline SVG. A picture maps values to pixels
 * through `scale`, takes its axis numbers from ticks_of, and reads the recorded trace, whose spans
 * and samples share their index with the results. Nothing is kept between calls: the buffer is the
 * only thing written to, so each helper must close the elements it opens, or leave that to its
 * caller by agreement, as open_svg does.
 */
#include "check_html.h"

#include "check_protocol.h"
#include "check_text_escape.h"
#include "check_verdicts.h"
#include "kvo_version.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <string.h>

namespace {

// Dark on light, and each colour has a shape or a pattern beside it, so that a grey print reads.
constexpr const char* ink = "#1a1a1a";
constexpr const char* soft_ink = "#5a5a5a";
constexpr const char* bar_fill = "#3b5b8c";
constexpr const char* fault_ink = "#a4000f";
constexpr const char* command_ink = "#1f4e8c";
constexpr const char* reply_ink = "#2d6a2d";

// The pictures fit a laptop's screen beside nothing else.
constexpr double svg_width = 960;

// HTML's own characters, in element content and in an attribute in either quotes alike.
const char* html_syntax(char c)
{
    // The ampersand has to be among them: a text that holds "&lt;" literally would otherwise show
    // as "<". A nullptr says that HTML gives the character no meaning of its own.
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

// The word with a sign that differs in shape, not only in colour.
const char* verdict_shown(verdict outcome)
{
    // The returned strings are markup already, so they go out through append; append_html_text
    // would escape their ampersands and show the entity's digits. There is no default case, so a
    // compiler that warns of unhandled enumerators points here when a verdict is added.
    switch (outcome) {
    case verdict::pass:
        return "&#10003; pass";
    case verdict::fail:
        return "&#10007; FAIL";
    case verdict::not_run:
        break;
    }
    return "&#8211; not run";
}

const char* fault_words(trace_fault_kind kind)
{
    return trace_fault_words(kind);
}

// A byte as the check's lines show it, the page's markup escaped as well.
quoted_byte shown_byte(unsigned char byte)
{
    // The second argument names the characters to be quoted beyond those quote_byte quotes anyway.
    // The result comes back by value: its text may be read within the call it is passed to, but a
    // pointer to it must not be kept longer, which is why draw_timeline copies it before measuring
    // it.
    return quote_byte(byte, "<>&\"");
}

// Looks a figure up by its exact name; the first match counts. When there is none, *value stays as
// the caller set it, so a caller that ignores the result puts its default there first, as
// draw_period does with 5 for the tolerance. An infinity or a NaN is handed over as 0, since
// either would spoil every coordinate computed from it.
bool figure_of(const rule_result& result, const char* name, double* value)
{
    for (std::size_t f = 0; f < result.figure_count; ++f) {
        if (std::strcmp(result.figures[f].name, name) == 0) {
            *value = std::isfinite(result.figures[f].value) ? result.figures[f].value : 0;
            return true;
        }
    }
    return false;
}

// Microseconds as milliseconds with their fraction: 1500 gives 1.5. The time line divides by 1000
// once more for seconds.
double ms(long long us)
{
    return static_cast<double>(us) / 1000.0;
}

// A linear map from values to pixels; `to` below `from` for an axis that grows upwards.
struct scale {
    // `lo` and `hi` are in the unit of the values, `from` and `to` in pixels, and `lo` lands on
    // `from`. SVG counts y downwards, so a vertical axis has the larger pixel in `from`: {0, 4,
    // 240, 50} puts 0 at 240, 4 at 50 and 1 at 192.5.
    double lo = 0;
    double hi = 1;
    double from = 0;
    double to = 1;
};

double at(const scale& s, double value)
{
    // An empty or reversed range counts as 1 wide, which avoids a division by zero. A value
    // outside the range is not held back: it lands outside the axis, so callers choose ranges that
    // hold what they draw.
    const double span = s.hi > s.lo ? s.hi - s.lo : 1;
    return s.from + (value - s.lo) / span * (s.to - s.from);
}

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at most `most` parts.
double tick_step(double span, int most)
{
    // The width of a part if the cut need not be round. For a span of 100 and at most 6 parts it
    // is 16.7; the power of ten below is 10, 1 * 10 is too small and 2 * 10 is enough, so the step
    // is 20 and gives 5 parts. A span of 0 takes 1, as log10 has no finite value there.
    const double raw = span > 0 ? span / most : 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    // Reached when even 5 times the power is too small: a raw step of 7 has the power 1, and the
    // next round step is 10.
    return 10 * power;
}

// The round values on an axis: `count` of them from `first`, `step` apart.
struct tick_run {
    double first = 0;
    double step = 1;
    int count = 0;
};

tick_run ticks_of(const scale& s, int most)
{
    // The ticks sit on multiples of the step, not on the ends of the axis. From 93 to 107 with at
    // most 6 parts the step is 5, the first tick is 95 and the count is 3: 95, 100 and 105.
    tick_run run;
    run.step = tick_step(s.hi - s.lo, most);
    run.first = std::ceil(s.lo / run.step) * run.step;
    // The 1e-6 saves the last tick when rounding leaves the quotient just below a whole number:
    // 0.3 / 0.1 is 2.9999999999999996 in a double and would lose the tick at 0.3. The outer max
    // turns a range without a round value into no ticks.
    run.count = std::max(0, static_cast<int>(std::floor((s.hi - run.first) / run.step + 1e-6)) + 1);
    return run;
}

// The k-th value, a zero that rounding left as -0 or 1e-17 shown as 0.
double tick_value(const tick_run& run, int k)
{
    // Multiplied out afresh for each k instead of added up, so that rounding errors do not grow
    // along the axis. The threshold goes by the step, so a truly small value on a finely divided
    // axis is kept.
    const double value = run.first + run.step * k;
    return std::fabs(value) < run.step * 1e-6 ? 0.0 : value;
}

// Ticks and their numbers under a horizontal axis at `y`, and the axis's name at its end.
void x_ticks(text_buffer* text, const scale& s, double y, int most, const char* name)
{
    // The line and its ticks are one path, and the numbers follow in a second loop because text
    // cannot stand inside a path's data. Both loops read the same run, so each number stands under
    // its own tick. `name` goes out unescaped and must be plain text.
    const tick_run run = ticks_of(s, most);
    append(text, "<path d=\"M%.1f %.1fH%.1f", s.from, y, s.to);
    for (int k = 0; k < run.count; ++k) {
        append(text, "M%.1f %.1fv5", at(s, tick_value(run, k)), y);
    }
    append(text, "\" stroke=\"%s\" fill=\"none\"/>\n", ink);
    for (int k = 0; k < run.count; ++k) {
        append(text, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n", at(s, tick_value(run, k)),
               y + 17, tick_value(run, k));
    }
    append(text, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" class=\"axis\">%s</text>\n", s.to, y + 32, name);
}

// The same beside a vertical axis at `x`, its name above it.
void y_ticks(text_buffer* text, const scale& s, double x, int most, const char* name)
{
    // `s.from` is the foot of the axis and `s.to` its top, so the name stands above `s.to`. The 4
    // px added to each number's y bring its baseline down until the digits are centred on the
    // tick.
    const tick_run run = ticks_of(s, most);
    append(text, "<path d=\"M%.1f %.1fV%.1f", x, s.from, s.to);
    for (int k = 0; k < run.count; ++k) {
        append(text, "M%.1f %.1fh-5", x, at(s, tick_value(run, k)));
    }
    append(text, "\" stroke=\"%s\" fill=\"none\"/>\n", ink);
    for (int k = 0; k < run.count; ++k) {
        append(text, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", x - 8,
               at(s, tick_value(run, k)) + 4, tick_value(run, k));
    }
    append(text, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" class=\"axis\">%s</text>\n", x - 8, s.to - 12, name);
}

// The start of a picture: its size, its title and its figures in words (read out in its place),
// and the hatch of a tolerance band and of the road's share, named after the picture.
void open_svg(text_buffer* text, const char* id, double height)
{
    // Leaves the svg element open: the caller writes its title and description next and must end
    // with </svg>, which the drawing functions do at the end of their legends. The viewBox has the
    // picture's own size, so coordinates are pixels until the style sheet shrinks the picture to a
    // narrower window.
    append(text,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"%s\" class=\"picture\" viewBox=\"0 0 %.0f %.0f\" "
           "width=\"%.0f\" height=\"%.0f\" role=\"img\">\n",
           id, svg_width, height, svg_width, height);
}

void svg_defs(text_buffer* text, const char* id)
{
    // The ids of an HTML page are shared by its pictures, hence the prefix: url(#rule-3-band)
    // finds the pattern of that picture and no other. Without it two pictures would define the
    // same id.
    append(text,
           "<defs><pattern id=\"%s-band\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#e6eedd\"/><path d=\"M0 0V8\" "
           "stroke=\"#a9bd95\" stroke-width=\"3\"/></pattern>"
           "<pattern id=\"%s-road\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(-45)\"><rect width=\"6\" height=\"6\" fill=\"#eeeeee\"/><path d=\"M0 0V6\" "
           "stroke=\"#b0b0b0\" stroke-width=\"2\"/></pattern></defs>\n",
           id, id);
}

// A histogram of `samples` (in ms) on `x`, its bars up from `base` to at most `top`.
void draw_bars(text_buffer* text, const double* samples, std::size_t count, const scale& x, double base, double top)
{
    // The count of bins is fixed, so a bar's width in milliseconds follows the axis. On an axis
    // from 0 to 20 a bin is 0.5 wide and a sample of 5 falls into bin 10. The axis must have a
    // width, as each sample is divided by it.
    constexpr std::size_t bins = 40;
    std::array<int, bins> counts{};
    for (std::size_t k = 0; k < count; ++k) {
        const double share = (samples[k] - x.lo) / (x.hi - x.lo);
        // A sample at the very end of the axis gives 40, one past the last bin, and is counted in
        // bin 39. The clamp also keeps a sample outside the axis within the array, and it comes
        // before the cast because a negative double has no valid std::size_t.
        const auto bin = static_cast<std::size_t>(std::clamp(share * bins, 0.0, static_cast<double>(bins - 1)));
        ++counts[bin];
    }
    // At least 1, so that the vertical axis has a height even when no bin holds anything.
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    const scale y{0, static_cast<double>(most), base, top};
    const double width = (x.to - x.from) / bins;
    append(text, "<path class=\"bars\" d=\"");
    for (std::size_t b = 0; b < bins; ++b) {
        // An empty bin adds nothing to the path; a bar of no height would still show its outline
        // as a line along the axis.
        if (counts[b] > 0) {
            append(text, "M%.1f %.1fV%.1fH%.1fV%.1fZ", x.from + width * static_cast<double>(b), base, at(y, counts[b]),
                   x.from + width * static_cast<double>(b + 1), base);
        }
    }
    append(text, "\" fill=\"%s\" stroke=\"%s\" stroke-width=\"0.8\"/>\n", bar_fill, ink);
    y_ticks(text, y, x.from, 4, "count");
}

// A vertical mark at `value` on `x` from `y0` to `y1`, dashed as `dashes` says ("" solid), with
// its name above it.
void mark_x(text_buffer* text, const scale& x, double value, double y0, double y1, const char* dashes, const char* name,
            const char* anchor)
{
    // The dash attribute is put together from three pieces, which are empty together when `dashes`
    // is "", so a solid mark carries no stroke-dasharray at all. `y1` is the upper end, and the
    // name goes 5 px above it. `name` may hold entities such as &#189;, as it is written as
    // markup.
    append(text, "<path d=\"M%.1f %.1fV%.1f\" stroke=\"%s\" stroke-width=\"2\"%s%s%s/>\n", at(x, value), y0, y1, ink,
           dashes[0] != '\0' ? " stroke-dasharray=\"" : "", dashes, dashes[0] != '\0' ? "\"" : "");
    append(text, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" class=\"mark\">%s</text>\n", at(x, value), y1 - 5,
           anchor, name);
}

struct sample_range {
    double lo = 0;
    double hi = 0;
};

sample_range range_of(const double* values, std::size_t count)
{
    // Starts from the first value, so there must be at least one; append_pictures passes over a
    // rule without samples before it gets this far.
    sample_range r{values[0], values[0]};
    for (std::size_t k = 1; k < count; ++k) {
        r.lo = std::min(r.lo, values[k]);
        r.hi = std::max(r.hi, values[k]);
    }
    return r;
}

// Draws one period rule twice over the same range of milliseconds: a histogram on the left and the
// intervals in their order on the right. It needs at least one sample and at most
// trace_intervals_max, the size of its local array. `index` is the rule's place in the run and
// makes the picture's id unique.
void draw_period(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index)
{
    double period_ms = 0;
    double tolerance = 5;
    figure_of(r, "period_ms", &period_ms);
    figure_of(r, "tolerance_percent", &tolerance);
    std::array<double, trace_intervals_max> values{};
    for (std::size_t k = 0; k < samples.count; ++k) {
        values[k] = ms(samples.us[k]);
    }
    const std::size_t n = samples.count;
    // The band is taken from the rule's own figures, not from the run's summary. A period of 100
    // ms with a tolerance of 5 % gives 95 to 105 ms, and both ends count as inside.
    const double band_lo = period_ms * (1 - tolerance / 100);
    const double band_hi = period_ms * (1 + tolerance / 100);
    const sample_range seen = range_of(values.data(), n);
    std::size_t inside = 0;
    std::size_t longest = 0;
    for (std::size_t k = 0; k < n; ++k) {
        inside += values[k] >= band_lo && values[k] <= band_hi ? 1 : 0;
        // Only a strictly longer interval takes over, so of several equal ones the first is named.
        // The text adds 1, to agree with the right-hand axis, which counts intervals from 1.
        longest = values[k] > values[longest] ? k : longest;
    }
    // The range reaches at least twice the tolerance on either side, so that the band keeps its
    // place in the middle of a good run: 90 to 110 ms for 100 ms and 5 %. A stray interval widens
    // it, and the padding of a twentieth keeps the outermost values off the frame.
    const double lo = std::min(seen.lo, period_ms * (1 - 2 * tolerance / 100));
    const double hi = std::max(seen.hi, period_ms * (1 + 2 * tolerance / 100));
    const double pad = (hi - lo) * 0.05;

    char id[16];
    snprintf(id, sizeof id, "rule-%zu", index);
    open_svg(text, id, 290);
    // The title comes before anything drawn, as SVG wants it for naming the picture, and the
    // description after it carries the figures for a reader who cannot see the drawing.
    append(text, "<title>%s: %zu intervals of the %.0f ms period, with the &#177;%g %% band</title>\n", r.name, n,
           period_ms, tolerance);
    append(text,
           "<desc>%zu of %zu intervals within %.1f to %.1f ms; the shortest %.2f ms, the longest %.2f ms (interval "
           "%zu). ",
           inside, n, band_lo, band_hi, seen.lo, seen.hi, longest + 1);
    append_html_text(text, r.detail);
    append(text, "</desc>\n");
    svg_defs(text, id);

    // Left, how often each interval came; right, each one in its turn, which shows a drift.
    const scale hx{std::max(0.0, lo - pad), hi + pad, 60, 440};
    append(text, "<text x=\"60\" y=\"18\" class=\"panel\">intervals (ms), how many of each</text>\n");
    // SVG paints in the order of the document: the band has to be written before the bars, the
    // target and the axis, or it would cover them.
    append(text, "<rect x=\"%.1f\" y=\"40\" width=\"%.1f\" height=\"200\" fill=\"url(#%s-band)\"/>\n", at(hx, band_lo),
           at(hx, band_hi) - at(hx, band_lo), id);
    draw_bars(text, values.data(), n, hx, 240, 50);
    mark_x(text, hx, period_ms, 240, 40, "8 4", "target", "middle");
    x_ticks(text, hx, 240, 6, "ms");

    // One place is left free at each end: the values stand at 1 to n on an axis from 0 to n + 1. A
    // single interval so lands in the middle, at x = 740.
    const scale sx{0, static_cast<double>(std::max<std::size_t>(n, 1)) + 1, 540, 940};
    // The limits are those of the histogram, so a value has the same range around it in both
    // panels. The pixels run from 240 up to 40, which is why the band's rectangle starts at
    // `band_hi`, its upper edge.
    const scale sy{hx.lo, hx.hi, 240, 40};
    append(text, "<text x=\"540\" y=\"18\" class=\"panel\">interval by interval (ms): the drift</text>\n");
    append(text, "<rect x=\"540\" y=\"%.1f\" width=\"400\" height=\"%.1f\" fill=\"url(#%s-band)\"/>\n", at(sy, band_hi),
           at(sy, band_lo) - at(sy, band_hi), id);
    append(text, "<path d=\"M540 %.1fH940\" stroke=\"%s\" stroke-width=\"2\" stroke-dasharray=\"8 4\"/>\n",
           at(sy, period_ms), ink);
    append(text, "<polyline class=\"series\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", bar_fill);
    for (std::size_t k = 0; k < n; ++k) {
        append(text, "%s%.1f,%.1f", k == 0 ? "" : " ", at(sx, static_cast<double>(k + 1)), at(sy, values[k]));
    }
    // Each dot is a line of no length, which SVG paints as a square as wide as the stroke because
    // of the square line cap. The dots also show a single interval, for which the polyline has no
    // line to draw.
    append(text, "\"/>\n<path d=\"");
    for (std::size_t k = 0; k < n; ++k) {
        append(text, "M%.1f %.1fh0", at(sx, static_cast<double>(k + 1)), at(sy, values[k]));
    }
    append(text, "\" stroke=\"%s\" stroke-width=\"5\" stroke-linecap=\"square\"/>\n", ink);
    y_ticks(text, sy, 540, 5, "ms");
    x_ticks(text, sx, 240, 8, "interval");
    append(text,
           "<rect x=\"60\" y=\"268\" width=\"18\" height=\"12\" fill=\"url(#%s-band)\" stroke=\"%s\"/>"
           "<text x=\"84\" y=\"279\">within &#177;%g %%</text>"
           "<path d=\"M200 274h30\" stroke=\"%s\" stroke-width=\"2\" stroke-dasharray=\"8 4\"/>"
           "<text x=\"236\" y=\"279\">target %.0f ms</text>\n</svg>\n",
           id, soft_ink, tolerance, ink, period_ms);
}

// Draws the latency rule as one histogram from 0 ms, with the road's share hatched at its left. As
// in draw_period there must be at least one sample and no more than trace_intervals_max. The
// tolerance comes from the summary here, and a figure the rule lacks counts as 0.
void draw_latency(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index,
                  double tolerance)
{
    std::array<double, trace_intervals_max> values{};
    for (std::size_t k = 0; k < samples.count; ++k) {
        values[k] = ms(samples.us[k]);
    }
    const std::size_t n = samples.count;
    double road = 0;
    double mean = 0;
    double p99 = 0;
    figure_of(r, "road_ms", &road);
    figure_of(r, "mean_ms", &mean);
    figure_of(r, "p99_ms", &p99);
    const double pass = check_pass_ms;
    const double allowed = road_jitter_allowance_ms + pass * tolerance / 100;
    const sample_range seen = range_of(values.data(), n);
    // The axis ends past the slowest answer or past one pass plus what is allowed on top of it,
    // whichever is further, so the one-pass mark is in the picture even when the answers were
    // fast. Starting at 0 lets the hatched width be read as the road's share.
    const scale x{0, std::max(seen.hi, road + pass + allowed) * 1.05, 60, 940};

    char id[16];
    snprintf(id, sizeof id, "rule-%zu", index);
    open_svg(text, id, 270);
    append(text, "<title>%s: %zu answers to h, with the road's share and the half-pass and one-pass marks</title>\n",
           r.name, n);
    append(text,
           "<desc>The road's share (the fastest answers) %.2f ms; above it half a pass is %.2f ms and one pass %.2f "
           "ms. The answers from %.2f to %.2f ms, mean %.2f, p99 %.2f. ",
           road, road + pass / 2, road + pass, seen.lo, seen.hi, mean, p99);
    append_html_text(text, r.detail);
    append(text, "</desc>\n");
    svg_defs(text, id);
    append(text, "<text x=\"60\" y=\"18\" class=\"panel\">latency of each answer (ms), how many of each</text>\n");
    // The 60 taken off is the left end of the axis, `x.from`: at() gives a position, and the
    // rectangle needs a width. The two have to change together.
    append(text, "<rect x=\"60\" y=\"50\" width=\"%.1f\" height=\"170\" fill=\"url(#%s-road)\"/>\n", at(x, road) - 60,
           id);
    draw_bars(text, values.data(), n, x, 220, 60);
    mark_x(text, x, road, 220, 50, "", "road", "start");
    mark_x(text, x, road + pass / 2, 220, 50, "8 4", "&#189; pass", "middle");
    mark_x(text, x, road + pass, 220, 50, "12 3 3 3", "1 pass", "middle");
    // The mean and p99 as triangles under the axis, the p99 hollow.
    append(text,
           "<path d=\"M%.1f 222l-6 10h12Z\" fill=\"%s\"/><path d=\"M%.1f 222l-6 10h12Z\" fill=\"#ffffff\" "
           "stroke=\"%s\" stroke-width=\"1.5\"/>\n",
           at(x, mean), ink, at(x, p99), ink);
    x_ticks(text, x, 220, 10, "ms");
    append(text,
           "<rect x=\"60\" y=\"248\" width=\"18\" height=\"12\" fill=\"url(#%s-road)\" stroke=\"%s\"/>"
           "<text x=\"84\" y=\"259\">the road's share %.2f ms</text>"
           "<path d=\"M260 248l-6 10h12Z\" fill=\"%s\"/><text x=\"272\" y=\"259\">mean %.2f ms</text>"
           "<path d=\"M400 248l-6 10h12Z\" fill=\"#ffffff\" stroke=\"%s\"/><text x=\"412\" y=\"259\">p99 %.2f "
           "ms</text>\n</svg>\n",
           id, soft_ink, road, ink, mean, ink, p99);
}

// The shape of a fault's mark, centred on (x, y): a diamond, a ring, a triangle.
void fault_shape(text_buffer* text, trace_fault_kind kind, double x, double y)
{
    // The kinds fall into three groups: a stray byte, a fault of a reply and a fault of an event.
    // There is no default, so a compiler warning for unhandled enumerators shows that a new kind
    // needs a shape; until then it gets the triangle after the switch.
    switch (kind) {
    case trace_fault_kind::stray_byte:
        append(text, "<path d=\"M%.1f %.1fl7 7-7 7-7-7Z\" fill=\"%s\"/>", x, y - 7, fault_ink);
        return;
    case trace_fault_kind::missing_reply:
    case trace_fault_kind::extra_reply:
    case trace_fault_kind::wrong_reply:
    case trace_fault_kind::late_answer:
        append(text, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"3\"/>", x,
               y, fault_ink);
        return;
    case trace_fault_kind::doubled_event:
    case trace_fault_kind::interval_beyond_bound:
    case trace_fault_kind::missed_event:
    case trace_fault_kind::event_after_stop:
        break;
    }
    append(text, "<path d=\"M%.1f %.1fl7 12h-14Z\" fill=\"%s\"/>", x, y - 7, fault_ink);
}

// The rule that ran at `at_us`, or nullptr between rules.
const char* rule_at(const rule_result* results, std::size_t count, const check_trace& trace, long long at_us)
{
    // Results and spans are matched by index, as far as both reach. A span whose end is 0 is
    // passed over. Both ends belong to the span, so a fault on the very border of two rules is put
    // down to the earlier one.
    for (std::size_t i = 0; i < count && i < trace.spans.size(); ++i) {
        if (trace.spans[i].end_us > 0 && at_us >= trace.spans[i].start_us && at_us <= trace.spans[i].end_us) {
            return results[i].name;
        }
    }
    return nullptr;
}

// One lane of ticks, one per pixel at most: a burst of bytes closer than a pixel is one tick.
std::size_t draw_ticks(text_buffer* text, const check_trace& trace, trace_way way, const scale& t, double y0,
                       double height, const char* colour)
{
    std::size_t count = 0;
    long last_px = -1;
    append(text, "<path class=\"%s\" d=\"", way == trace_way::command ? "commands" : "replies");
    for (std::size_t k = 0; k < trace.byte_count; ++k) {
        if (trace.bytes[k].way != way) {
            continue;
        }
        ++count;
        // Rounded to whole pixels, so that bytes can be compared by the pixel they fall on. The -1
        // before the first byte lies outside the picture and so suppresses no tick.
        const long px = std::lround(at(t, ms(trace.bytes[k].at_us) / 1000));
        // Compared with the previous tick alone, which is enough while the bytes lie in order of
        // time. On the axis from 110 to 940 a lane then has at most 831 ticks, however many bytes
        // were recorded, which bounds its share of the page.
        if (px != last_px) {
            append(text, "M%ld %.0fv%.0f", px, y0, height);
            last_px = px;
        }
    }
    append(text, "\" stroke=\"%s\" stroke-width=\"1\"/>\n", colour);
    return count;
}

void draw_timeline(text_buffer* text, const rule_result* results, std::size_t count, const check_trace& trace)
{
    // A trace that ends at 0 still gets an axis a millisecond long, so that the range has a width.
    const double end_s = std::max(ms(trace.end_us) / 1000, 0.001);
    const scale t{0, end_s, 110, 940};
    std::size_t events = 0;
    for (std::size_t k = 0; k < trace.byte_count; ++k) {
        events += trace.bytes[k].way == trace_way::event ? 1 : 0;
    }
    open_svg(text, "timeline", 300);
    append(text, "<title>The whole run, %.1f s: the LED's level, the commands, the replies and the faults</title>\n",
           end_s);
    append(text, "<desc>%zu bytes recorded", trace.byte_count);
    if (trace.bytes_dropped > 0) {
        append(text, " (%zu more beyond the %zu kept)", trace.bytes_dropped, trace_bytes_max);
    }
    append(text, ", %zu of them LED events; %zu faults", events, trace.fault_count + trace.faults_dropped);
    // The description names the first ten faults at most, while the total before them also counts
    // those that were dropped. Every kept fault is still marked in the picture and listed under
    // it.
    for (std::size_t k = 0; k < trace.fault_count && k < 10; ++k) {
        append(text, "%s %s %s at %.3f s", k == 0 ? ":" : ";", fault_words(trace.faults[k].kind),
               shown_byte(trace.faults[k].byte).text, ms(trace.faults[k].at_us) / 1000);
    }
    append(text, ".</desc>\n");

    // Each rule's stretch of time, a light band with its name where the name fits.
    for (std::size_t i = 0; i < count && i < trace.spans.size(); ++i) {
        const trace_span& span = trace.spans[i];
        // A rule without a stretch of time gets no band; its index still counts for the
        // alternating shades.
        if (span.end_us <= span.start_us) {
            continue;
        }
        const double x0 = at(t, ms(span.start_us) / 1000);
        const double x1 = at(t, ms(span.end_us) / 1000);
        // At least half a pixel wide, so that a very short rule remains visible in a long run. The
        // title inside gives the name on hovering where the text above has no room.
        append(text, "<rect x=\"%.1f\" y=\"28\" width=\"%.1f\" height=\"218\" fill=\"%s\"><title>%s</title></rect>\n",
               x0, std::max(x1 - x0, 0.5), i % 2 == 0 ? "#ececec" : "#f8f8f8", results[i].name);
        // Reckoned at 7 px a character: "latency" needs a band of 49 px.
        if (x1 - x0 >= 7.0 * static_cast<double>(std::strlen(results[i].name))) {
            append(text, "<text x=\"%.1f\" y=\"22\" text-anchor=\"middle\" class=\"rule\">%s</text>\n", (x0 + x1) / 2,
                   results[i].name);
        }
    }
    append(text,
           "<text x=\"8\" y=\"66\">LED</text><text x=\"8\" y=\"124\">commands</text><text x=\"8\" y=\"159\">replies"
           "</text><text x=\"8\" y=\"200\">faults</text>\n");

    // The LED's level, known from the first event on: 'x' lights it, 'o' puts it out.
    append(text, "<polyline class=\"led\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", ink);
    constexpr double high = 45;
    constexpr double low = 80;
    bool first = true;
    double level = low;
    for (std::size_t k = 0; k < trace.byte_count; ++k) {
        const trace_byte& b = trace.bytes[k];
        if (b.way != trace_way::event) {
            continue;
        }
        const double x = at(t, ms(b.at_us) / 1000);
        const double next = b.byte == static_cast<unsigned char>(event_led_on) ? high : low;
        if (first) {
            // What the LED showed before the first event is not recorded, so it is taken as the
            // opposite of what that event sets, which makes the event an edge. A first 'o'
            // therefore starts high and drops at once.
            level = next == high ? low : high;
            append(text, "%.1f,%.0f", x, level);
            first = false;
        }
        // Two points per event: along the old level up to the event, then straight to the new one.
        // An event that repeats the level draws no edge, so a doubled event leaves the line flat
        // and shows by its fault mark alone.
        append(text, " %.1f,%.0f %.1f,%.0f", x, level, x, next);
        level = next;
    }
    // Carries the last level to the end of the run; without it the line would stop at the last
    // event. With no event the polyline stays empty.
    if (!first) {
        append(text, " %.1f,%.0f", at(t, end_s), level);
    }
    append(text, "\"/>\n");
    draw_ticks(text, trace, trace_way::command, t, 110, 20, command_ink);
    draw_ticks(text, trace, trace_way::reply, t, 145, 20, reply_ink);

    // Each fault: a line through every lane where it happened, its shape and, where one of three
    // rows has room, its words (some 7 px a character, in bold).
    std::array<double, 3> labelled_to{};
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        const double x = at(t, ms(fault.at_us) / 1000);
        append(text, "<g class=\"fault %s\"><title>%s %s at %.3f s</title>", trace_fault_key(fault.kind),
               fault_words(fault.kind), shown_byte(fault.byte).text, ms(fault.at_us) / 1000);
        append(text, "<path d=\"M%.1f 30V188\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"3 2\"/>", x,
               fault_ink);
        fault_shape(text, fault.kind, x, 196);
        // Takes the first row whose last label ends left of this fault. If words and byte come to
        // 13 characters, a label at x = 200 reserves its row up to 200 + 7 * 15 = 305, and a fault
        // at 250 goes one row down. With three rows taken the mark stays without words, but its
        // title and the list under the picture have them.
        for (std::size_t row = 0; row < labelled_to.size(); ++row) {
            if (x >= labelled_to[row]) {
                append(text, "<text x=\"%.1f\" y=\"%zu\" class=\"fault-label\">%s %s</text>", x - 4, 214 + 12 * row,
                       fault_words(fault.kind), shown_byte(fault.byte).text);
                const quoted_byte shown = shown_byte(fault.byte);
                labelled_to[row] =
                    x + 7.0 * static_cast<double>(std::strlen(fault_words(fault.kind)) + std::strlen(shown.text) + 2);
                // Ends the search at the first free row; going on would write the same label into
                // each free row.
                break;
            }
        }
        append(text, "</g>\n");
    }
    x_ticks(text, t, 246, 12, "s");
    append(text,
           "<path d=\"M110 286v-12h14v12\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"/><text x=\"130\" "
           "y=\"286\">LED on (high) and off</text>"
           "<path d=\"M290 274v12M294 274v12\" stroke=\"%s\"/><text x=\"300\" y=\"286\">command</text>"
           "<path d=\"M380 274v12M384 274v12\" stroke=\"%s\"/><text x=\"390\" y=\"286\">reply</text>",
           ink, command_ink, reply_ink);
    // The legend calls fault_shape with one kind out of each group, so its signs cannot differ
    // from those in the picture. The ring and the triangle stand for other kinds as well.
    fault_shape(text, trace_fault_kind::stray_byte, 470, 280);
    append(text, "<text x=\"482\" y=\"286\">stray byte</text>");
    fault_shape(text, trace_fault_kind::missing_reply, 580, 280);
    append(text, "<text x=\"592\" y=\"286\">missing reply</text>");
    fault_shape(text, trace_fault_kind::doubled_event, 710, 280);
    append(text, "<text x=\"722\" y=\"286\">doubled event</text>\n</svg>\n");
}

// What the head says of the whole run, and what the check ends with.
void append_verdict(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    const check_totals totals = totals_of(results, count);
    // The class, and with it the colour, follows the worst outcome. With 9 rules passed, 1 failed
    // and 2 not run it is "fail", and unless a signal stopped the run the words say that 1 of 12
    // rules failed.
    const char* const sign = summary.board_error != nullptr || totals.failed > 0 ? "fail"
                             : totals.not_run > 0                                ? "not_run"
                                                                                 : "pass";
    append(text, "<p class=\"verdict %s\">", sign);
    // The board's error is asked for first, because the totals say nothing of it: with no rules at
    // all they would reach the last branch and read as a pass.
    if (summary.board_error != nullptr) {
        append(text, "&#10007; ERROR: no board was checked: ");
        append_html_text(text, summary.board_error, board_text_max);
    } else if (summary.stop_signal != 0) {
        const char* const name = sigabbrev_np(summary.stop_signal);
        append(text, "&#8211; stopped by SIG%s: %zu passed, %zu failed, %zu not run", name != nullptr ? name : "?",
               totals.passed, totals.failed, totals.not_run);
    } else if (totals.failed > 0) {
        append(text, "&#10007; FAIL: %zu of %zu rules failed", totals.failed, count);
    } else if (totals.not_run > 0) {
        append(text, "&#8211; not complete: %zu of %zu rules not run", totals.not_run, count);
    } else {
        append(text, "&#10003; pass: all %zu rules passed", count);
    }
    append(text, "</p>\n<p class=\"status\">");
    if (summary.stop_signal != 0) {
        // A shell reports a process that a signal ended as 128 plus the signal's number: 130 for
        // SIGINT, which is 2.
        append(text, "kvo-check ends by the signal (a shell shows status %d)", 128 + summary.stop_signal);
    } else {
        append(text, "Exit status %d", summary.exit_status);
    }
    append(text, "</p>\n");
}

void append_head(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    char date[64] = "unknown";
    const std::time_t started = summary.started_unix_s;
    std::tm utc{};
    // The date stays "unknown" when the start was not set or cannot be converted. UTC makes the
    // page independent of the time zone of the machine that writes it.
    if (summary.started_unix_s > 0 && gmtime_r(&started, &utc) != nullptr) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    append(text, "<header>\n<h1>kvo-check: ");
    append_html_text(text, summary.board, board_text_max);
    append(text, "</h1>\n");
    append_verdict(text, results, count, summary);
    append(text, "<dl>\n<dt>Board</dt><dd><code>");
    append_html_text(text, summary.board, board_text_max);
    append(text, "</code></dd>\n<dt>Road</dt><dd>");
    append_html_text(text, summary.road);
    const rule_result* latency = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        latency = std::strcmp(results[i].name, "latency") == 0 ? &results[i] : latency;
    }
    double road = 0;
    // The share is quoted only from a latency rule that ran and left the figure. figure_of stands
    // last in the condition, so it is not asked about a rule that is absent or did not run.
    if (latency != nullptr && latency->outcome != verdict::not_run && figure_of(*latency, "road_ms", &road)) {
        append(text, "; its share of each answer's latency, measured: %.2f ms (the fastest answers)", road);
    } else {
        append(text, "; its share of the latency not measured (the latency rule did not run%s)",
               summary.quick ? ": --quick leaves it out" : "");
    }
    append(text, "</dd>\n<dt>Date</dt><dd>%s</dd>\n<dt>kvo-check</dt><dd>%s</dd>\n", date, KVO_VERSION);
    append(text, "<dt>Run</dt><dd>%s, tolerance %g %%, %.1f s</dd>\n</dl>\n</header>\n",
           summary.quick ? "quick (--quick)" : "full", summary.tolerance_percent, summary.seconds);
}

void append_table(text_buffer* text, const rule_result* results, std::size_t count)
{
    append(text, "<h2>The rules, in the order they ran</h2>\n<table>\n<thead><tr><th>#</th><th>Rule</th><th>Verdict"
                 "</th><th>Figures</th><th>Reason</th><th>Time (s)</th></tr></thead>\n<tbody>\n");
    for (std::size_t i = 0; i < count; ++i) {
        const rule_result& r = results[i];
        // The rule's name goes out unescaped, here as text and as part of an id, so rule names
        // must be unique and free of spaces and markup. The row's class comes from verdict_key and
        // is what the style sheet colours by.
        append(text, "<tr class=\"%s\" id=\"row-%s\"><td>%zu</td><td>%s</td><td class=\"verdict\">%s</td><td>",
               verdict_key(r.outcome), r.name, i + 1, r.name, verdict_shown(r.outcome));
        for (std::size_t f = 0; f < r.figure_count; ++f) {
            // The same replacement as in figure_of, so that the table and the pictures agree on a
            // figure that is not finite.
            const double value = std::isfinite(r.figures[f].value) ? r.figures[f].value : 0;
            append(text, "%s<span class=\"figure\">%s&#160;%.4g</span>", f == 0 ? "" : " ", r.figures[f].name, value);
        }
        append(text, "</td><td>");
        append_html_text(text, r.detail);
        append(text, "</td><td>%.2f</td></tr>\n", r.seconds);
    }
    append(text, "</tbody>\n</table>\n");
}

// The time line of the whole run and, under it, its faults in words.
void append_run(text_buffer* text, const rule_result* results, std::size_t count, const check_trace& trace)
{
    append(text, "<h2>The whole run</h2>\n");
    if (trace.byte_count == 0) {
        append(text, "<p>No byte went to the board or came from it: no time line.</p>\n");
    } else {
        append(text, "<figure>\n");
        draw_timeline(text, results, count, trace);
        append(text, "<figcaption>The run as a logic analyser shows it: the LED's level from its events, each "
                     "command and reply as a tick, each fault marked where it was seen, each rule's time shaded."
                     "</figcaption>\n</figure>\n");
    }
    // Stands outside the branch above, since faults can be listed even when no byte was recorded
    // and there is no time line.
    if (trace.fault_count == 0) {
        return;
    }
    append(text, "<ul class=\"faults\">\n");
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        const char* const rule = rule_at(results, count, trace, fault.at_us);
        // A fault between two rules has no rule to name, and the line then ends after the byte.
        append(text, "<li>%.3f s: %s %s%s%s</li>\n", ms(fault.at_us) / 1000, fault_words(fault.kind),
               shown_byte(fault.byte).text, rule != nullptr ? ", in " : "", rule != nullptr ? rule : "");
    }
    if (trace.faults_dropped > 0) {
        append(text, "<li>%zu more, beyond the %zu kept</li>\n", trace.faults_dropped, trace_faults_max);
    }
    append(text, "</ul>\n");
}

void append_pictures(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    if (summary.trace == nullptr) {
        append(text, "<p>No figures of the run were kept: no pictures.</p>\n");
        return;
    }
    const check_trace& trace = *summary.trace;
    append_run(text, results, count, trace);
    for (std::size_t i = 0; i < count && i < trace.samples.size(); ++i) {
        const rule_result& r = results[i];
        const trace_samples& samples = trace.samples[i];
        // Rules are picked for a picture by name: the prefix "period-", compared over its 7
        // characters, or exactly "latency". A rule renamed elsewhere would lose its picture
        // without an error, and append_head finds the latency rule by the same name.
        const bool period = std::strncmp(r.name, "period-", 7) == 0;
        const bool latency = std::strcmp(r.name, "latency") == 0;
        if (!period && !latency) {
            continue;
        }
        append(text, "<h2 id=\"picture-%s\">%s</h2>\n", r.name, r.name);
        // This has to come before the drawing calls, which read the first sample unconditionally.
        // The heading is written already, so the section says why it has no picture.
        if (samples.count == 0) {
            append(text, "<p>No %s recorded: %s.</p>\n", period ? "interval" : "answer",
                   r.outcome == verdict::not_run ? "the rule did not run" : "none came");
            continue;
        }
        append(text, "<figure>\n");
        if (period) {
            draw_period(text, r, samples, i);
        } else {
            draw_latency(text, r, samples, i, summary.tolerance_percent);
        }
        append(text, "<figcaption>");
        append_html_text(text, r.detail);
        append(text, "</figcaption>\n</figure>\n");
    }
}

// Its selectors must match the class names written above: p.pass, p.fail and p.not_run those of
// append_verdict, the row classes those of append_table. The text holds percent signs, as in
// width:100%, so it is passed as an argument for %s and never as a format.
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
    "svg .fault-label{fill:#a4000f;font-weight:bold}ul.faults{color:#a4000f}";

}  // namespace

// The way into the page for text that may hold markup characters, such as the board's name, its
// error or a rule's detail: append_shown gets html_syntax to replace them. The same escapes serve
// in the page's title, in its elements and in an SVG description.
void append_html_text(text_buffer* text, const char* value, std::size_t limit)
{
    append_shown(text, value, html_syntax, limit);
}

void format_html(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary)
{
    // The empty data: icon keeps a browser from asking for a favicon, so that opening the page
    // fetches nothing. The charset stands before the title, the first place where the board's own
    // text appears.
    append(text,
           "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"generator\" content=\"kvo-check %s\">\n"
           "<link rel=\"icon\" href=\"data:,\">\n<title>kvo-check: ",
           KVO_VERSION);
    append_html_text(text, summary.board, board_text_max);
    append(text, "</title>\n<style>%s</style>\n</head>\n<body>\n", page_style);
    append_head(text, results, count, summary);
    append_table(text, results, count);
    append_pictures(text, results, count, summary);
    append(text, "</body>\n</html>\n");
}
