// The page's picture of each rule that keeps samples, chosen by their kind and drawn with the
// bounds its judge held them to, as the rule's result gives them: a period rule's intervals
// around its band, the latency rule's answers above the road's share.
#include "export_html.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace html_page {

namespace {

// A picture's samples in milliseconds.
struct samples_ms {
    // Room for the most samples a trace keeps for one rule. Entries from `count` on stay 0 and
    // stand for nothing, so loops stop at `count`, not at the array's size.
    std::array<double, trace_intervals_max> values{};
    std::size_t count = 0;
};

// Copies the trace's microseconds into doubles so that the drawing helpers get one plain run of
// milliseconds. Nothing here checks `count` against the array: it relies on the trace having
// capped it at `trace_intervals_max`.
samples_ms in_ms(const trace_samples& samples)
{
    samples_ms out;
    out.count = samples.count;
    for (std::size_t k = 0; k < samples.count; ++k) {
        out.values[k] = ms(samples.us[k]);
    }
    return out;
}

// Left, how often each interval came, over the band and the target.
void interval_histogram(text_buffer* text, const char* id, const samples_ms& s, const scale& hx,
                        const interval_bounds& b)
{
    append(text, "<text x=\"60\" y=\"18\" class=\"panel\">intervals (ms), how many of each</text>\n");
    // A rect takes a width, not a second edge, so the band is the distance between its two bounds
    // in pixels. For 50 ms with 5 % and a view of 44.5 to 55.5 ms, 47.5 lands at 163.6 and 52.5 at
    // 336.4, a width of 172.7.
    append(text, "<rect x=\"%.1f\" y=\"40\" width=\"%.1f\" height=\"200\" fill=\"url(#%s-band)\"/>\n", at(hx, b.low_ms),
           at(hx, b.high_ms) - at(hx, b.low_ms), id);
    // SVG paints in the order of the markup: the bars come after the band to lie over it, and the
    // target's line after the bars so that they don't hide it.
    draw_bars(text, s.values.data(), s.count, hx, 240, 50);
    mark_x(text, hx, b.period_ms, 240, 40, "8 4", "target", "middle");
    x_ticks(text, hx, 240, 6, "ms");
}

// Right, each interval in its turn, which shows a drift.
void interval_series(text_buffer* text, const char* id, const samples_ms& s, const scale& hx, const interval_bounds& b)
{
    const std::size_t n = s.count;
    // Interval k stands at k + 1 on an axis from 0 to n + 1, which keeps the first and last points
    // off the edges. Four intervals give 80 pixels each: 620, 700, 780 and 860.
    const scale sx{0, static_cast<double>(std::max<std::size_t>(n, 1)) + 1, 540, 940};
    // The histogram's range turned upright, so both panels show the same milliseconds. The pixel
    // ends are swapped because SVG's y grows downwards: the lowest value is at 240, the highest at
    // 40.
    const scale sy{hx.lo, hx.hi, 240, 40};
    append(text, "<text x=\"540\" y=\"18\" class=\"panel\">interval by interval (ms): the drift</text>\n");
    // On the upright axis the high bound has the smaller y. It is therefore the rect's top, and
    // the height is low minus high, which keeps it positive.
    append(text, "<rect x=\"540\" y=\"%.1f\" width=\"400\" height=\"%.1f\" fill=\"url(#%s-band)\"/>\n",
           at(sy, b.high_ms), at(sy, b.low_ms) - at(sy, b.high_ms), id);
    append(text, "<path d=\"M540 %.1fH940\" stroke=\"%s\" stroke-width=\"2\" stroke-dasharray=\"8 4\"/>\n",
           at(sy, b.period_ms), ink);
    append(text, "<polyline class=\"series\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"", bar_fill);
    for (std::size_t k = 0; k < n; ++k) {
        append(text, "%s%.1f,%.1f", k == 0 ? "" : " ", at(sx, static_cast<double>(k + 1)), at(sy, s.values[k]));
    }
    append(text, "\"/>\n<path d=\"");
    for (std::size_t k = 0; k < n; ++k) {
        // A subpath of no length still paints its line cap, so `h0` with the square cap and width
        // 5 set below leaves a small square on each point, all in one path.
        append(text, "M%.1f %.1fh0", at(sx, static_cast<double>(k + 1)), at(sy, s.values[k]));
    }
    append(text, "\" stroke=\"%s\" stroke-width=\"5\" stroke-linecap=\"square\"/>\n", ink);
    y_ticks(text, sy, 540, 5, "ms");
    x_ticks(text, sx, 240, 8, "interval");
}

}  // namespace

// Measures the samples first, since the view and the description need their range, then writes
// title, description, hatches, both panels and the legend into one SVG. `index` goes into the
// picture's id, which also names its hatches, so each rule on the page needs its own.
void draw_intervals(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index)
{
    const interval_bounds& b = r.intervals;
    const samples_ms s = in_ms(samples);
    const std::size_t n = s.count;
    const sample_range seen = range_of(s.values.data(), n);
    std::size_t inside = 0;
    std::size_t longest = 0;
    // Both bounds count as inside. The strict comparison keeps the first of several equally long
    // intervals, and `longest` is an index from 0, printed one higher to agree with the right
    // panel's axis.
    for (std::size_t k = 0; k < n; ++k) {
        inside += s.values[k] >= b.low_ms && s.values[k] <= b.high_ms ? 1 : 0;
        longest = s.values[k] > s.values[longest] ? k : longest;
    }
    // The view: twice the band around the period, and every interval.
    const double lo = std::min(seen.lo, b.period_ms * (1 - 2 * b.tolerance_percent / 100));
    const double hi = std::max(seen.hi, b.period_ms * (1 + 2 * b.tolerance_percent / 100));
    const double pad = (hi - lo) * 0.05;

    char id[16];
    snprintf(id, sizeof id, "rule-%zu", index);
    open_svg(text, id, 290);
    append(text, "<title>%s: %zu intervals of the %.0f ms period, with the &#177;%g %% band</title>\n", r.name, n,
           b.period_ms, b.tolerance_percent);
    append(text,
           "<desc>%zu of %zu intervals within %.1f to %.1f ms; the shortest %.2f ms, the longest %.2f ms (interval "
           "%zu). ",
           inside, n, b.low_ms, b.high_ms, seen.lo, seen.hi, longest + 1);
    // The detail may hold bytes the board sent, so it goes through the escaping writer and not
    // through a `%s` of the format above.
    append_html_text(text, r.detail);
    append(text, "</desc>\n");
    svg_defs(text, id);
    // Five percent of air on each side, but never below 0 ms. A wide tolerance needs that limit:
    // 1000 ms with 99.99 % puts `lo` near -1000.
    const scale hx{std::max(0.0, lo - pad), hi + pad, 60, 440};
    interval_histogram(text, id, s, hx, b);
    interval_series(text, id, s, hx, b);
    append(text,
           "<rect x=\"60\" y=\"268\" width=\"18\" height=\"12\" fill=\"url(#%s-band)\" stroke=\"%s\"/>"
           "<text x=\"84\" y=\"279\">within &#177;%g %%</text>"
           "<path d=\"M200 274h30\" stroke=\"%s\" stroke-width=\"2\" stroke-dasharray=\"8 4\"/>"
           "<text x=\"236\" y=\"279\">target %.0f ms</text>\n</svg>\n",
           id, soft_ink, b.tolerance_percent, ink, b.period_ms);
}

// Unlike the intervals' view, this one starts at 0 ms, so the road's share shows in true
// proportion to the whole latency. The bound on p99 stays in view even when each answer came well
// below it.
void draw_answers(text_buffer* text, const rule_result& r, const trace_samples& samples, std::size_t index)
{
    const answer_bounds& b = r.answers;
    const samples_ms s = in_ms(samples);
    const std::size_t n = s.count;
    const sample_range seen = range_of(s.values.data(), n);
    // The view: every answer, and the highest p99 that passes.
    const scale x{0, std::max(seen.hi, b.p99_bound_ms) * 1.05, 60, 940};

    char id[16];
    snprintf(id, sizeof id, "rule-%zu", index);
    open_svg(text, id, 270);
    append(text, "<title>%s: %zu answers to h, with the road's share and the half-pass and one-pass marks</title>\n",
           r.name, n);
    append(text,
           "<desc>The road's share (the fastest answers) %.2f ms; above it half a pass is %.2f ms and one pass %.2f "
           "ms. The answers from %.2f to %.2f ms, mean %.2f, p99 %.2f. ",
           b.road_ms, b.half_pass_ms, b.pass_ms, seen.lo, seen.hi, b.mean_ms, b.p99_ms);
    append_html_text(text, r.detail);
    append(text, "</desc>\n");
    svg_defs(text, id);
    append(text, "<text x=\"60\" y=\"18\" class=\"panel\">latency of each answer (ms), how many of each</text>\n");
    // The axis has 0 ms at pixel 60, so the road's mark less 60 is the hatch's width. With a view
    // to 13.39 ms, a road of 0.25 ms is about 16 pixels wide.
    append(text, "<rect x=\"60\" y=\"50\" width=\"%.1f\" height=\"170\" fill=\"url(#%s-road)\"/>\n",
           at(x, b.road_ms) - 60, id);
    draw_bars(text, s.values.data(), n, x, 220, 60);
    // The road's mark stands close to the left edge, so its name starts at the line and runs
    // right, where a centred one would reach over the count axis. The empty dash text makes it
    // solid, and the two marks below differ by their dashes.
    mark_x(text, x, b.road_ms, 220, 50, "", "road", "start");
    mark_x(text, x, b.half_pass_ms, 220, 50, "8 4", "&#189; pass", "middle");
    mark_x(text, x, b.pass_ms, 220, 50, "12 3 3 3", "1 pass", "middle");
    // The mean and p99 as triangles pointing down onto the axis, the p99 hollow: above it, so that
    // they leave the axis's numbers under it to be read.
    append(text,
           "<path d=\"M%.1f 219l-6-10h12Z\" fill=\"%s\"/><path d=\"M%.1f 219l-6-10h12Z\" fill=\"#ffffff\" "
           "stroke=\"%s\" stroke-width=\"1.5\"/>\n",
           at(x, b.mean_ms), ink, at(x, b.p99_ms), ink);
    x_ticks(text, x, 220, 10, "ms");
    // The triangles carry no name in the picture, so the legend repeats both shapes and gives
    // their figures in words.
    append(text,
           "<rect x=\"60\" y=\"248\" width=\"18\" height=\"12\" fill=\"url(#%s-road)\" stroke=\"%s\"/>"
           "<text x=\"84\" y=\"259\">the road's share %.2f ms</text>"
           "<path d=\"M260 258l-6-10h12Z\" fill=\"%s\"/><text x=\"272\" y=\"259\">mean %.2f ms</text>"
           "<path d=\"M400 258l-6-10h12Z\" fill=\"#ffffff\" stroke=\"%s\"/><text x=\"412\" y=\"259\">p99 %.2f "
           "ms</text>\n</svg>\n",
           id, soft_ink, b.road_ms, ink, b.mean_ms, ink, b.p99_ms);
}

}  // namespace html_page
