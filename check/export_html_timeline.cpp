// The page's picture of the whole run as a logic analyser shows it, from the trace: each rule's
// stretch of time, the LED's level from its events, each command and reply as a tick, each fault
// marked where it was seen; and under it the faults in words.
#include "export_html.h"

#include "kvo_protocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace html_page {

namespace {

// The rule that ran at `at_us`, or nullptr between rules.
const char* rule_at(const finished_run& run, const check_trace& trace, long long at_us)
{
    for (std::size_t i = 0; i < run.count && i < trace.spans.size(); ++i) {
        if (trace.spans[i].end_us > 0 && at_us >= trace.spans[i].start_us && at_us <= trace.spans[i].end_us) {
            return run.results[i].name;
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
        const long px = std::lround(at(t, ms(trace.bytes[k].at_us) / 1000));
        if (px != last_px) {
            append(text, "M%ld %.0fv%.0f", px, y0, height);
            last_px = px;
        }
    }
    append(text, "\" stroke=\"%s\" stroke-width=\"1\"/>\n", colour);
    return count;
}

// The picture's title, and its figures in words, read out in its place.
void timeline_words(text_buffer* text, const check_trace& trace, double end_s)
{
    std::size_t events = 0;
    for (std::size_t k = 0; k < trace.byte_count; ++k) {
        events += trace.bytes[k].way == trace_way::event ? 1 : 0;
    }
    append(text, "<title>The whole run, %.1f s: the LED's level, the commands, the replies and the faults</title>\n",
           end_s);
    append(text, "<desc>%zu bytes recorded", trace.byte_count);
    if (trace.bytes_dropped > 0) {
        append(text, " (%zu more beyond the %zu kept)", trace.bytes_dropped, trace_bytes_max);
    }
    append(text, ", %zu of them LED events; %zu faults", events, trace.fault_count + trace.faults_dropped);
    for (std::size_t k = 0; k < trace.fault_count && k < 10; ++k) {
        append(text, "%s %s %s at %.3f s", k == 0 ? ":" : ";", words_of(trace.faults[k].kind).words,
               shown_byte(trace.faults[k].byte).text, ms(trace.faults[k].at_us) / 1000);
    }
    append(text, ".</desc>\n");
}

// Each rule's stretch of time, a light band, and its name above it: in its middle where it fits,
// otherwise from its start in the first of two rows that has room (some 7 px a character), so
// that a short rule (order, stop, bye) is named too.
void rule_bands(text_buffer* text, const finished_run& run, const check_trace& trace, const scale& t)
{
    std::array<double, 2> named_to{};  // how far each row's names reach: at y 22, then 10
    for (std::size_t i = 0; i < run.count && i < trace.spans.size(); ++i) {
        const trace_span& span = trace.spans[i];
        if (span.end_us <= span.start_us) {
            continue;
        }
        const char* const name = run.results[i].name;
        const double x0 = at(t, ms(span.start_us) / 1000);
        const double x1 = at(t, ms(span.end_us) / 1000);
        append(text, "<rect x=\"%.1f\" y=\"28\" width=\"%.1f\" height=\"218\" fill=\"%s\"><title>%s</title></rect>\n",
               x0, std::max(x1 - x0, 0.5), i % 2 == 0 ? "#ececec" : "#f8f8f8", name);
        const double width = 7.0 * static_cast<double>(std::strlen(name));
        if (x1 - x0 >= width && (x0 + x1 - width) / 2 >= named_to[0]) {
            append(text, "<text x=\"%.1f\" y=\"22\" text-anchor=\"middle\" class=\"rule\">%s</text>\n", (x0 + x1) / 2,
                   name);
            named_to[0] = (x0 + x1 + width) / 2 + 4;
            continue;
        }
        // Near the picture's right edge a name ends there rather than run past it.
        const double x = std::min(x0, t.to + 15 - width);
        for (std::size_t row = 0; row < named_to.size(); ++row) {
            if (x >= named_to[row]) {
                append(text, "<text x=\"%.1f\" y=\"%zu\" class=\"rule\">%s</text>\n", x, 22 - 12 * row, name);
                named_to[row] = x + width + 4;
                break;
            }
        }
    }
}

// The LED's level, known from the first event on: 'x' lights it, 'o' puts it out.
void led_level(text_buffer* text, const check_trace& trace, const scale& t, double end_s)
{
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
            level = next == high ? low : high;
            append(text, "%.1f,%.0f", x, level);
            first = false;
        }
        append(text, " %.1f,%.0f %.1f,%.0f", x, level, x, next);
        level = next;
    }
    if (!first) {
        append(text, " %.1f,%.0f", at(t, end_s), level);
    }
    append(text, "\"/>\n");
}

// Each fault: a line through every lane where it happened, its shape and, where one of three
// rows has room, its words (some 7 px a character, in bold).
void fault_marks(text_buffer* text, const check_trace& trace, const scale& t)
{
    std::array<double, 3> labelled_to{};
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        const fault_words& words = words_of(fault.kind);
        const double x = at(t, ms(fault.at_us) / 1000);
        append(text, "<g class=\"fault %s\"><title>%s %s at %.3f s</title>", words.key, words.words,
               shown_byte(fault.byte).text, ms(fault.at_us) / 1000);
        append(text, "<path d=\"M%.1f 30V188\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"3 2\"/>", x,
               fault_ink);
        fault_shape(text, shape_of(fault.kind), x, 196);
        for (std::size_t row = 0; row < labelled_to.size(); ++row) {
            if (x >= labelled_to[row]) {
                const quoted_byte quoted = shown_byte(fault.byte);
                append(text, "<text x=\"%.1f\" y=\"%zu\" class=\"fault-label\">%s %s</text>", x - 4, 214 + 12 * row,
                       words.words, quoted.text);
                labelled_to[row] =
                    x + 7.0 * static_cast<double>(std::strlen(words.words) + std::strlen(quoted.text) + 2);
                break;
            }
        }
        append(text, "</g>\n");
    }
}

// What each line and shape of the picture means.
void timeline_legend(text_buffer* text)
{
    append(text,
           "<path d=\"M110 286v-12h14v12\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"/><text x=\"130\" "
           "y=\"286\">LED on (high) and off</text>"
           "<path d=\"M290 274v12M294 274v12\" stroke=\"%s\"/><text x=\"300\" y=\"286\">command</text>"
           "<path d=\"M380 274v12M384 274v12\" stroke=\"%s\"/><text x=\"390\" y=\"286\">reply</text>",
           ink, command_ink, reply_ink);
    // The shapes, each fault's own words being on its label.
    fault_legend(text, 470, 280);
    append(text, "\n</svg>\n");
}

void draw_timeline(text_buffer* text, const finished_run& run, const check_trace& trace)
{
    const double end_s = std::max(ms(trace.end_us) / 1000, 0.001);
    const scale t{0, end_s, 110, 940};
    open_svg(text, "timeline", 300);
    timeline_words(text, trace, end_s);
    rule_bands(text, run, trace, t);
    append(text,
           "<text x=\"8\" y=\"66\">LED</text><text x=\"8\" y=\"124\">commands</text><text x=\"8\" y=\"159\">replies"
           "</text><text x=\"8\" y=\"200\">faults</text>\n");
    led_level(text, trace, t, end_s);
    draw_ticks(text, trace, trace_way::command, t, 110, 20, command_ink);
    draw_ticks(text, trace, trace_way::reply, t, 145, 20, reply_ink);
    fault_marks(text, trace, t);
    x_ticks(text, t, 246, 12, "s");
    timeline_legend(text);
}

}  // namespace

void append_run(text_buffer* text, const finished_run& run, const check_trace& trace)
{
    append(text, "<h2>The whole run</h2>\n");
    if (trace.byte_count == 0) {
        append(text, "<p>No byte went to the board or came from it: no time line.</p>\n");
    } else {
        append(text, "<figure>\n");
        draw_timeline(text, run, trace);
        append(text, "<figcaption>The run as a logic analyser shows it: the LED's level from its events, each "
                     "command and reply as a tick, each fault marked where it was seen, each rule's time shaded.");
        if (trace.bytes_dropped > 0) {
            // Past its room the record holds no byte: the flat level and the empty lanes from there
            // on are the record's end, not the board's.
            append(text,
                   " <strong>The record kept the first %zu bytes, to %.1f s; %zu more came after, and are not "
                   "drawn.</strong>",
                   trace.byte_count, ms(trace.bytes[trace.byte_count - 1].at_us) / 1000, trace.bytes_dropped);
        }
        if (trace.faults_dropped > 0) {
            append(text, " <strong>Only the first %zu faults are marked; %zu more are not.</strong>", trace.fault_count,
                   trace.faults_dropped);
        }
        append(text, "</figcaption>\n</figure>\n");
    }
    if (trace.fault_count == 0) {
        return;
    }
    append(text, "<ul class=\"faults\">\n");
    for (std::size_t k = 0; k < trace.fault_count; ++k) {
        const trace_fault& fault = trace.faults[k];
        const char* const rule = rule_at(run, trace, fault.at_us);
        append(text, "<li>%.3f s: %s %s%s%s</li>\n", ms(fault.at_us) / 1000, words_of(fault.kind).words,
               shown_byte(fault.byte).text, rule != nullptr ? ", in " : "", rule != nullptr ? rule : "");
    }
    if (trace.faults_dropped > 0) {
        append(text, "<li>%zu more, beyond the %zu kept</li>\n", trace.faults_dropped, trace_faults_max);
    }
    append(text, "</ul>\n");
}

}  // namespace html_page
