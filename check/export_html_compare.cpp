// The page's section of this run beside the report before (--compare): every compared figure in a
// table, and each drawn on a row of its own, the old value and the new as two markers on a scale
// of the row's own around the old one, with the noise as a band and the least change as ticks, so
// that a figure that moved beyond both stands out from one that stayed within.
#include "export_html.h"

#include "check_compare.h"

#include <algorithm>
#include <cmath>

namespace html_page {

namespace {

// A change's sign on the page beside its word.
const char* sign_of(change verdict)
{
    // The verdict's number is the index into the table, so change and change_word_table must keep
    // the same order.
    return change_word_table[static_cast<std::size_t>(verdict)].sign;
}

// A compared figure's numbers as the page shows them: never NaN nor infinity.
struct shown_figure {
    // In ms, and may be negative, so the percentage and the scale below take its magnitude.
    double old_value;
    double new_value;
    // Held as a magnitude: it is laid off to both sides of the old value.
    double noise;
    double least;
};

// The table, the description and the rows all take their numbers from here, so one figure reads
// the same in each of them.
shown_figure shown(const compared_figure& f)
{
    // A negative noise or least change would swap the ends of its band or its ticks and give the
    // band a negative width, hence fabs.
    return {finite_figure(f.old_value), finite_figure(f.new_value), std::fabs(finite_figure(f.noise)),
            std::fabs(finite_figure(f.least))};
}

void comparison_table(text_buffer* text, const run_comparison& comparison)
{
    append(text, "<table class=\"comparison\">\n<thead><tr><th>Rule</th><th>Figure</th><th>Old (ms)</th><th>New (ms)"
                 "</th><th>Change (ms)</th><th>Noise &#177; (ms)</th><th>Least change (ms)</th><th>Verdict</th></tr>"
                 "</thead>\n<tbody>\n");
    // The count is held to the array's room as well, here and in the other loops over the figures,
    // so that a larger count cannot read past its end.
    for (std::size_t k = 0; k < comparison.count && k < comparison.figures.size(); ++k) {
        const compared_figure& f = comparison.figures[k];
        const shown_figure v = shown(f);
        append(text, "<tr class=\"%s\"><td>", change_key(f.verdict));
        append_html_text(text, f.rule);
        append(text, "</td><td>");
        append_html_text(text, f.figure);
        append(text, "</td><td>%.3f</td><td>%.3f</td><td>%+.3f", v.old_value, v.new_value, v.new_value - v.old_value);
        // An old value of 0 has no percentage, so the row then shows the plain change alone.
        // Dividing by the magnitude keeps the sign as the direction of the move: from -2 to -1 is
        // +50 %.
        if (v.old_value != 0) {
            append(text, " (%+.1f %%)", (v.new_value - v.old_value) / std::fabs(v.old_value) * 100);
        }
        append(text, "</td><td>&#177;%.3f</td><td>%.3f</td><td class=\"verdict\">%s %s</td></tr>\n", v.noise, v.least,
               sign_of(f.verdict), change_key(f.verdict));
    }
    append(text, "</tbody>\n</table>\n");
}

// The picture's title, and its figures in words: the counts, then each figure that moved.
void comparison_words(text_buffer* text, const run_comparison& comparison)
{
    append(text,
           "<title>This run beside the report before: %zu figures, old and new, with the noise and the least "
           "change</title>\n",
           comparison.count);
    append(text,
           "<desc>%zu worse, %zu better, %zu the same; a figure changed when it moved by more than the noise "
           "and by more than %g %% of its scale",
           comparison.worse, comparison.better, comparison.same, finite_figure(comparison.max_change_percent));
    for (std::size_t k = 0; k < comparison.count && k < comparison.figures.size(); ++k) {
        const compared_figure& f = comparison.figures[k];
        // Figures that stayed the same are only counted above, which keeps the description short.
        if (f.verdict == change::same) {
            continue;
        }
        const shown_figure v = shown(f);
        // Each entry brings its own leading separator, so the closing full stop fits whether or
        // not a figure moved.
        append(text, "; %s: ", change_key(f.verdict));
        append_html_text(text, f.rule);
        append(text, " ");
        append_html_text(text, f.figure);
        append(text, " from %.3f to %.3f ms (noise &#177;%.3f, least %.3f)", v.old_value, v.new_value, v.noise,
               v.least);
    }
    append(text, ".</desc>\n");
}

constexpr double row_height = 30;
// The space above the first row holds the panel's title, whose baseline is at 18.
constexpr double rows_top = 40;

// One figure's row: its name, its scale's ends, the noise's band and the least change's ticks
// around the old value, a line from the old marker (a ring) to the new one (a filled square), and
// its verdict.
void comparison_row(text_buffer* text, const compared_figure& f, std::size_t row)
{
    // Two sets of the same numbers: these go into the words, while the set below, held to what can
    // be drawn, gives only the positions and the scale's ends.
    const shown_figure said = shown(f);
    const shown_figure v{drawable(said.old_value), drawable(said.new_value), drawable(said.noise),
                         drawable(said.least)};
    // The row's middle: 55 for row 0, 85 for row 1.
    const double y = rows_top + row_height * (static_cast<double>(row) + 0.5);
    const double moved = std::fabs(v.new_value - v.old_value);
    // Half the scale's width is the widest of the move, the noise and the least change, with a
    // quarter added so that no mark touches an end. The two small floors keep the span above zero
    // when all three are 0. Old 10, new 12, noise 0.5, least 1 give 2 * 1.25 = 2.5.
    const double half = std::max({moved, v.noise, v.least, std::fabs(v.old_value) * 1e-3, 1e-6}) * 1.25;
    // The old value sits in the middle, at pixel 550, in every row. In the example the scale runs
    // from 7.5 to 12.5, 100 pixels to the ms: the new value falls at 750, the band spans 500 to
    // 600 and the ticks stand at 450 and 650.
    const scale s{v.old_value - half, v.old_value + half, 300, 800};
    append(text, "<g class=\"figure-row %s\"><title>", change_key(f.verdict));
    append_html_text(text, f.rule);
    append(text, " ");
    append_html_text(text, f.figure);
    append(text, ": %.3f then %.3f ms, noise &#177;%.3f, least change %.3f: %s</title>\n<text x=\"8\" y=\"%.1f\">",
           said.old_value, said.new_value, said.noise, said.least, change_key(f.verdict), y + 4);
    append_html_text(text, f.rule);
    append(text, " <tspan class=\"axis\">");
    append_html_text(text, f.figure);
    append(text, "</tspan></text>\n");
    append(text,
           "<text x=\"292\" y=\"%.1f\" text-anchor=\"end\" class=\"mark\">%.4g</text><text x=\"808\" y=\"%.1f\" "
           "class=\"mark\">%.4g</text>\n<path d=\"M300 %.1fH800\" stroke=\"#b0b0b0\"/>\n",
           y + 4, s.lo, y + 4, s.hi, y);
    // SVG paints in document order, so the band comes before the line and the markers, which would
    // otherwise lie under it. The least width of 0.5 leaves a sliver to see when the noise is 0.
    append(text, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"16\" fill=\"url(#compare-band)\"/>\n",
           at(s, v.old_value - v.noise), y - 8,
           std::max(at(s, v.old_value + v.noise) - at(s, v.old_value - v.noise), 0.5));
    // The ticks are 22 high against the band's 16, so they still show where the least change
    // equals the noise.
    append(text, "<path d=\"M%.1f %.1fv22M%.1f %.1fv22\" stroke=\"%s\" stroke-width=\"2\"/>\n",
           at(s, v.old_value - v.least), y - 11, at(s, v.old_value + v.least), y - 11, ink);
    append(text, "<path d=\"M%.1f %.1fH%.1f\" stroke=\"%s\" stroke-width=\"2\"/>\n", at(s, v.old_value), y,
           at(s, v.new_value), soft_ink);
    // The white fill hides the start of the line inside the ring. The square is drawn after it and
    // lies on top when the two values meet.
    append(text, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"5.5\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"2\"/>",
           at(s, v.old_value), y, ink);
    // Only a worse figure takes the fault's colour; better and same share one and are told apart
    // by the sign and word at the row's end.
    append(text, "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/>\n", at(s, v.new_value) - 5,
           y - 5, f.verdict == change::worse ? fault_ink : bar_fill);
    append(text, "<text x=\"872\" y=\"%.1f\" class=\"verdict\">%s %s</text></g>\n", y + 4, sign_of(f.verdict),
           change_key(f.verdict));
}

void draw_comparison(text_buffer* text, const run_comparison& comparison)
{
    // The rows are counted first because the legend's place and the picture's height follow from
    // them: 3 rows put the legend at 40 + 90 + 24 = 154 and make the picture 170 high.
    const std::size_t rows = std::min(comparison.count, comparison.figures.size());
    const double legend_y = rows_top + row_height * static_cast<double>(rows) + 24;
    open_svg(text, "comparison", legend_y + 16);
    comparison_words(text, comparison);
    // This name gives the hatch the id "compare-band", which the rows and the legend refer to;
    // change it in all of them together.
    svg_defs(text, "compare");
    append(text, "<text x=\"8\" y=\"18\" class=\"panel\">each figure old and new (ms), on a scale of its own "
                 "around the old</text>\n");
    for (std::size_t k = 0; k < rows; ++k) {
        comparison_row(text, comparison.figures[k], k);
    }
    // The legend repeats the shapes and sizes of comparison_row by hand, so a marker changed there
    // has to be changed here too.
    append(text,
           "<circle cx=\"14\" cy=\"%.1f\" r=\"5.5\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"2\"/>"
           "<text x=\"26\" y=\"%.1f\">old</text>"
           "<rect x=\"80\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"96\" y=\"%.1f\">new</text>"
           "<rect x=\"150\" y=\"%.1f\" width=\"24\" height=\"12\" fill=\"url(#compare-band)\" stroke=\"%s\"/>"
           "<text x=\"180\" y=\"%.1f\">the noise, &#177; around the old</text>"
           "<path d=\"M420 %.1fv14M440 %.1fv14\" stroke=\"%s\" stroke-width=\"2\"/>"
           "<text x=\"448\" y=\"%.1f\">the least change that counts</text>\n</svg>\n",
           legend_y, ink, legend_y + 4, legend_y - 5, bar_fill, legend_y + 4, legend_y - 6, soft_ink, legend_y + 4,
           legend_y - 7, legend_y - 7, ink, legend_y + 4);
}

}  // namespace

void append_comparison(text_buffer* text, const run_comparison& comparison, const char* compared_with)
{
    append(text, "<h2 id=\"section-comparison\">Against the run before: <code>");
    // A null path is shown as an empty name, and a long one is cut at the limit used for the
    // board's names.
    append_html_text(text, compared_with != nullptr ? compared_with : "", board_text_max);
    append(text,
           "</code></h2>\n<p class=\"comparison\">%zu figures beside the report before: %s %zu worse, %s %zu "
           "better, %s %zu the same; a figure changed when it moved by more than its noise and by more than "
           "%g %% of its scale.</p>\n",
           comparison.count, sign_of(change::worse), comparison.worse, sign_of(change::better), comparison.better,
           sign_of(change::same), comparison.same, finite_figure(comparison.max_change_percent));
    // Written before the early return below, so that these rules are named even when no figure at
    // all was compared.
    if (comparison.not_compared_count > 0) {
        append(text, "<p>Not judged, with no samples in the report before:");
        for (std::size_t k = 0; k < comparison.not_compared_count; ++k) {
            append(text, "%s <code>%s</code>", k == 0 ? "" : ",", comparison.not_compared[k]);
        }
        append(text, ".</p>\n");
    }
    // Without a figure the table would be a bare heading and the picture a legend with no rows, so
    // the section ends here.
    if (comparison.count == 0) {
        append(text, "<p>No rule of this run had samples beside the same rule's in the report before.</p>\n");
        return;
    }
    comparison_table(text, comparison);
    append(text, "<figure>\n");
    draw_comparison(text, comparison);
    append(text, "<figcaption>Each figure on a row of its own: the old value as a ring, the new as a square, the "
                 "noise as a hatched band around the old and the least change that counts as ticks; a figure "
                 "changed only when the square lies beyond both.</figcaption>\n</figure>\n");
}

}  // namespace html_page
