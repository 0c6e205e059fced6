// The page's SVG drawing: a scale from values to pixels, the axes with round ticks, a histogram and
// a mark, drawn the same in every picture.
#include "export_html.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace html_page {

namespace {

// The pictures fit a laptop's screen beside nothing else.
constexpr double svg_width = 960;

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at most `most` parts.
double tick_step(double span, int most)
{
    const double raw = span > 0 ? span / most : 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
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
    tick_run run;
    run.step = tick_step(s.hi - s.lo, most);
    run.first = std::ceil(s.lo / run.step) * run.step;
    run.count = std::max(0, static_cast<int>(std::floor((s.hi - run.first) / run.step + 1e-6)) + 1);
    return run;
}

// The k-th value, a zero that rounding left as -0 or 1e-17 shown as 0.
double tick_value(const tick_run& run, int k)
{
    const double value = run.first + run.step * k;
    return std::fabs(value) < run.step * 1e-6 ? 0.0 : value;
}

}  // namespace

double at(const scale& s, double value)
{
    const double span = s.hi > s.lo ? s.hi - s.lo : 1;
    return s.from + (value - s.lo) / span * (s.to - s.from);
}

// Ticks and their numbers under a horizontal axis at `y`, and the axis's name at its end.
void x_ticks(text_buffer* text, const scale& s, double y, int most, const char* name)
{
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

// The start of a picture: its size. Its title and its figures in words (read out in its place)
// follow it.
void open_svg(text_buffer* text, const char* id, double height)
{
    append(text,
           "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"%s\" class=\"picture\" viewBox=\"0 0 %.0f %.0f\" "
           "width=\"%.0f\" height=\"%.0f\" role=\"img\">\n",
           id, svg_width, height, svg_width, height);
}

// The hatch of a tolerance band and of the road's share, named after the picture.
void svg_defs(text_buffer* text, const char* id)
{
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
    constexpr std::size_t bins = 40;
    std::array<int, bins> counts{};
    for (std::size_t k = 0; k < count; ++k) {
        const double share = (samples[k] - x.lo) / (x.hi - x.lo);
        const auto bin = static_cast<std::size_t>(std::clamp(share * bins, 0.0, static_cast<double>(bins - 1)));
        ++counts[bin];
    }
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    const scale y{0, static_cast<double>(most), base, top};
    const double width = (x.to - x.from) / bins;
    append(text, "<path class=\"bars\" d=\"");
    for (std::size_t b = 0; b < bins; ++b) {
        if (counts[b] > 0) {
            append(text, "M%.1f %.1fV%.1fH%.1fV%.1fZ", x.from + width * static_cast<double>(b), base, at(y, counts[b]),
                   x.from + width * static_cast<double>(b + 1), base);
        }
    }
    append(text, "\" fill=\"%s\" stroke=\"%s\" stroke-width=\"0.8\"/>\n", bar_fill, ink);
    y_ticks(text, y, x.from, 4, "count");
}

void append_dashes(text_buffer* text, const char* dashes)
{
    if (dashes[0] != '\0') {
        append(text, " stroke-dasharray=\"%s\"", dashes);
    }
}

// A vertical mark at `value` on `x` from `y0` to `y1`, dashed as `dashes` says ("" solid), with
// its name above it.
void mark_x(text_buffer* text, const scale& x, double value, double y0, double y1, const char* dashes, const char* name,
            const char* anchor)
{
    append(text, "<path d=\"M%.1f %.1fV%.1f\" stroke=\"%s\" stroke-width=\"2\"", at(x, value), y0, y1, ink);
    append_dashes(text, dashes);
    append(text, "/>\n");
    append(text, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" class=\"mark\">%s</text>\n", at(x, value), y1 - 5,
           anchor, name);
}

// The same shape wherever a fault is drawn, so that one legend reads for every picture.
void fault_shape(text_buffer* text, fault_shape_kind shape, double x, double y)
{
    switch (shape) {
    case fault_shape_kind::stray:
        append(text, "<path d=\"M%.1f %.1fl7 7-7 7-7-7Z\" fill=\"%s\"/>", x, y - 7, fault_ink);
        return;
    case fault_shape_kind::reply:
        append(text, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"3\"/>", x,
               y, fault_ink);
        return;
    case fault_shape_kind::event:
        break;
    }
    append(text, "<path d=\"M%.1f %.1fl7 12h-14Z\" fill=\"%s\"/>", x, y - 7, fault_ink);
}

void fault_legend(text_buffer* text, double x, double y)
{
    struct legend_place {
        fault_shape_kind shape;
        double x;
        const char* words;
    };
    constexpr std::array<legend_place, 3> places{{
        {fault_shape_kind::stray, 0, "stray byte"},
        {fault_shape_kind::reply, 110, "a reply's fault"},
        {fault_shape_kind::event, 250, "an event's fault"},
    }};
    for (const legend_place& place : places) {
        fault_shape(text, place.shape, x + place.x, y);
        append(text, "<text x=\"%.0f\" y=\"%.0f\">%s</text>", x + place.x + 12, y + 6, place.words);
    }
}

sample_range range_of(const double* values, std::size_t count)
{
    sample_range r{values[0], values[0]};
    for (std::size_t k = 1; k < count; ++k) {
        r.lo = std::min(r.lo, values[k]);
        r.hi = std::max(r.hi, values[k]);
    }
    return r;
}

}  // namespace html_page
