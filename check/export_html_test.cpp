// The page from fixed results and a trace of the test's own: the escaping of what the check did
// not write itself (a board's path, a rule's reason with the board's bytes in it) on a table of
// hostile texts, shown as the other reports show them, the head's verdict and status for each way
// a run ends, the fault on the table and on the time line, the long run window by window and this
// run beside a report before (export_html_test_records.h), and the longest page, which must fit
// its room.

#include "check_session.h"
#include "export_html.h"
#include "export_html_test_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs one text through the escaping writer and returns it as a string of its own, copied before
// the local buffer goes. A result too long for the 256 bytes fails the check on `cut` and does not
// pass as a shortened text.
std::string html_text(const char* value, std::size_t limit = SIZE_MAX)
{
    char data[256];
    text_buffer text = text_on(data, sizeof data);
    append_html_text(&text, value, limit);
    EXPECT_FALSE(text.cut);
    return text.data;
}

// One row of the escape table: the bytes given, what the page must show for them, and a name that
// tells the rows apart when one fails.
struct escape_case {
    const char* name;
    const char* given;
    const char* shown;
};

TEST(CheckHtml, EscapesEveryByteItDidNotWrite)
{
    // Valid UTF-8 passes through unchanged, while each byte of a malformed sequence is written as
    // its own \x escape. C0 AF is an overlong slash, ED A0 80 a surrogate, F4 90 80 80 the first
    // code past 10FFFF. C2 85 and EF BF BE are well formed, yet escaped as well, being a control
    // and a noncharacter.
    const std::vector<escape_case> cases{
        {"plain", "/tmp/kvo-a.in", "/tmp/kvo-a.in"},
        {"markup", "<b>&</b>", "&lt;b&gt;&amp;&lt;/b&gt;"},
        {"quotes", "a\"b'c", "a&quot;b&#39;c"},
        {"script", "</title><script>x()</script>", "&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;"},
        {"two_bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"four_bytes", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
        {"lone_e9", "caf\xE9.in", "caf\\xe9.in"},
        {"overlong_slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"above_10ffff", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut_short_at_end", "x\xE2\x82", "x\\xe2\\x82"},
        {"control_and_newline", "a\x01\n\tb", "a\\x01\\x0a\\x09b"},
        {"delete", "\x7F", "\\x7f"},
        {"c1_control", "\xC2\x85", "\\xc2\\x85"},
        {"noncharacter_fffe", "\xEF\xBF\xBE", "\\xef\\xbf\\xbe"},
        {"empty", "", ""},
    };
    for (const escape_case& c : cases) {
        EXPECT_EQ(html_text(c.given), c.shown) << c.name;
    }
    // The limit counts bytes read, not bytes written: two of the four signs are taken, and they
    // make eight characters.
    EXPECT_EQ(html_text("<<<<", 2), "&lt;&lt;") << "at most `limit` bytes";
}

// A quick run's rules, one failed by a stray byte, one not run.
std::array<rule_result, 4> sample_results()
{
    std::array<rule_result, 4> r{};
    r[0].name = "bytes";
    set_outcome(&r[0], verdict::pass, "255 byte values, each answered once and right");
    add_figure(&r[0], "wrong", 0);
    r[1].name = "period-1";
    set_outcome(&r[1], verdict::pass, "50 ms: mean 50.10");
    add_figure(&r[1], "period_ms", 50);
    add_figure(&r[1], "tolerance_percent", 5);
    // More digits than the page shows, beside a count of seven digits just below. The head test
    // expects 50.1 for this one and 2288000 in full for the other, so a single format for both
    // would fail it.
    add_figure(&r[1], "mean_ms", 50.104567);
    add_figure(&r[1], "intervals", 2288000);
    // The kind of samples chooses the picture. The rule's place in this array, 1, is also the
    // place of its samples and its span in the trace, and the number in the picture's id.
    r[1].samples = sample_kind::intervals;
    r[1].intervals = interval_bounds{50, 5, 47.5, 52.5};
    r[2].name = "stray";
    set_outcome(&r[2], verdict::fail, "1 of 40 bytes neither a reply nor an event, the first '<'");
    r[3].name = "latency";
    set_outcome(&r[3], verdict::not_run, "not run: stopped by SIGINT");
    // A rule that would keep answers but never ran: the trace has no samples for it, and the page
    // must put a sentence where the picture would be.
    r[3].samples = sample_kind::answers;
    return r;
}

// Fills one static trace anew on each call and returns a reference to it. Everyone who holds that
// reference, or a summary pointing at it, shares the same trace, so a later call also wipes
// whatever a test has added.
check_trace& sample_trace()
{
    static check_trace trace;
    trace = check_trace{};
    long long at = 0;
    // Each cycle takes 51 ms: the command after 10, its reply after 1, the event after 40. Twenty
    // of them end at 1.020 s, and the stray byte half a millisecond later is what the page lists
    // at 1.020 s.
    for (int k = 0; k < 20; ++k) {
        trace_add_byte(&trace, at += 10000, trace_way::command, 'h');
        trace_add_byte(&trace, at += 1000, trace_way::reply, 'h');
        trace_add_byte(&trace, at += 40000, trace_way::event, k % 2 == 0 ? 'o' : 'x');
    }
    trace_add_byte(&trace, at += 500, trace_way::stray, '<');
    trace_add_fault(&trace, at, trace_fault_kind::stray_byte, '<');
    const std::array<long long, 4> intervals{50100, 49900, 50300, 49800};
    trace_set_samples(&trace, 1, intervals.data(), intervals.size());
    trace.spans[0] = {0, 300000};
    // The span ends one microsecond after the stray byte, so the fault falls within period-1, and
    // that is the rule the page's fault list must name.
    trace.spans[1] = {300000, at + 1};
    return trace;
}

// A quick run that failed, on a board whose path tries to close the title, open a script and end
// an attribute, with a byte that is not UTF-8 among it. Calling this refills the shared trace, so
// a test that adds to the trace must do so afterwards.
check_summary sample_summary()
{
    check_summary summary;
    summary.board = "/tmp/</title><script>alert(1)</script>\xFF\".in";
    summary.seconds = 4.25;
    summary.quick = true;
    summary.exit_status = 1;
    summary.started_unix_s = 1798243200;  // 2026-12-26 00:00:00 UTC
    summary.trace = &sample_trace();
    return summary;
}

// Writes the whole page into a static buffer and returns a copy, so a test can hold two pages at
// once although the second call overwrites the buffer. No comparison is passed, which is why pages
// from here have no such section.
std::string page(const rule_result* results, std::size_t count, const check_summary& summary)
{
    static char data[html_page_size];
    text_buffer text = text_on(data, sizeof data);
    export_html(&text, finished_run{results, count, summary});
    EXPECT_FALSE(text.cut);
    return text.data;
}

bool has(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// The markup of the picture `id`, from its start to its end.
std::string picture(const std::string& html, const std::string& id)
{
    const std::size_t from = html.find("<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"" + id + "\"");
    // Returns the text without its closing tag, or an empty string when there is no such picture.
    // Tests assert that it is not empty before they look for what must be absent, since an empty
    // text would pass that.
    return from == std::string::npos ? "" : html.substr(from, html.find("</svg>", from) - from);
}

std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    // Moves on by one character after each hit, so overlapping pieces would count too. The tags
    // counted here cannot overlap themselves.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CheckHtml, HostilePathNeverBecomesMarkup)
{
    const auto results = sample_results();
    const std::string html = page(results.data(), results.size(), sample_summary());
    EXPECT_FALSE(has(html, "<script")) << html;
    EXPECT_FALSE(has(html, "\xFF\""));
    EXPECT_TRUE(has(html, "<title>kvo-check: /tmp/&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;\\xff&quot;.in"
                          "</title>"));
    EXPECT_TRUE(has(html, "the first &#39;&lt;&#39;")) << "a board's byte in a reason is escaped too";
    // Nothing to fetch: the SVG namespace names no place to go, and nothing else has an address.
    std::string rest = html;
    const std::string svg_namespace = "xmlns=\"http://www.w3.org/2000/svg\"";
    // Each round removes one namespace and searches again from the start. The text shrinks every
    // time, so the loop ends once none is left, and any address found after it is a real one.
    for (std::size_t at = rest.find(svg_namespace); at != std::string::npos; at = rest.find(svg_namespace)) {
        rest.erase(at, svg_namespace.size());
    }
    // `url(h` and not `url(` alone, because the hatches are filled in by references within the
    // page, such as `url(#rule-1-band)`, which fetch nothing.
    for (const char* fetch : {"http", "src=", "url(h", "@import"}) {
        EXPECT_FALSE(has(rest, fetch)) << fetch;
    }
}

TEST(CheckHtml, HeadTableAndPictures)
{
    const auto results = sample_results();
    const std::string html = page(results.data(), results.size(), sample_summary());
    // `rfind` from position 0 can match only at the very start, so this says the page begins with
    // these words without searching the rest.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u);
    EXPECT_TRUE(has(html, "&#10007; FAIL: 1 of 4 rules failed"));
    EXPECT_TRUE(has(html, "Exit status 1"));
    EXPECT_TRUE(has(html, "<dd>2026-12-26 00:00:00 UTC</dd>"));
    EXPECT_TRUE(has(html, "<dd>FIFOs; its share of the latency not measured"));
    // The table in the order the rules ran, each verdict in words.
    const std::size_t bytes = html.find("<tr class=\"pass\" id=\"row-bytes\">");
    const std::size_t stray = html.find("<tr class=\"fail\" id=\"row-stray\">");
    const std::size_t latency = html.find("<tr class=\"not_run\" id=\"row-latency\">");
    // A row not found gives npos, the largest value there is, and a missing last row would then
    // pass the comparisons of order below. The test therefore stops here if any row is missing.
    ASSERT_NE(bytes, std::string::npos);
    ASSERT_NE(stray, std::string::npos);
    ASSERT_NE(latency, std::string::npos);
    EXPECT_LT(bytes, stray);
    EXPECT_LT(stray, latency);
    EXPECT_TRUE(has(html, "&#8211; not run</td>"));
    // A count as the number it is, a measure to four figures.
    EXPECT_TRUE(has(html, "<span class=\"figure\">intervals&#160;2288000</span>"));
    EXPECT_TRUE(has(html, "<span class=\"figure\">mean_ms&#160;50.1</span>"));
    // The time line marks the fault where it was seen, and the list under it names its rule.
    EXPECT_TRUE(has(html, "<g class=\"fault stray_byte\"><title>stray byte '\\x3c' at 1.020 s</title>"));
    EXPECT_TRUE(has(html, "<li>1.020 s: stray byte '\\x3c', in period-1</li>"));
    // A picture for the period rule, its band and target; the latency rule said not to have run.
    EXPECT_TRUE(has(html, "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"rule-1\""));
    EXPECT_TRUE(has(html, "<title>period-1: 4 intervals of the 50 ms period, with the &#177;5 % band</title>"));
    EXPECT_TRUE(has(html, "<desc>4 of 4 intervals within 47.5 to 52.5 ms"));
    EXPECT_TRUE(has(html, "<p>No answer recorded: the rule did not run.</p>"));
    EXPECT_FALSE(has(html, "<script"));
}

// One way for a run to end. `verdict` may stand anywhere on the page, but `status` must be the
// whole content of its paragraph.
struct ending_case {
    const char* name;
    int exit_status;
    int stop_signal;
    const char* board_error;
    const char* verdict;
    const char* status;
};

TEST(CheckHtml, HeadSaysHowTheRunEnded)
{
    // The more telling cause wins. The stopped run also has exit status 1, yet its line must speak
    // of the signal, 128 + 2 for SIGINT. With a board error the head must give that error,
    // although the same results still hold a failed rule.
    const std::vector<ending_case> cases{
        {"failed", 1, 0, nullptr, "FAIL: 1 of 4 rules failed", "Exit status 1"},
        {"stopped", 1, SIGINT, nullptr, "stopped by SIGINT: 2 passed, 1 failed, 1 not run",
         "kvo-check ends by the signal (a shell shows status 130)"},
        {"no_board", 3, 0, "no board answered on /tmp/c within 5 s",
         "ERROR: no board was checked: no board answered on /tmp/c within 5 s", "Exit status 3"},
    };
    const auto results = sample_results();
    for (const ending_case& c : cases) {
        check_summary summary = sample_summary();
        summary.exit_status = c.exit_status;
        summary.stop_signal = c.stop_signal;
        summary.board_error = c.board_error;
        const std::string html = page(results.data(), results.size(), summary);
        EXPECT_TRUE(has(html, c.verdict)) << c.name;
        EXPECT_TRUE(has(html, std::string("<p class=\"status\">") + c.status + "</p>")) << c.name;
    }
}

TEST(CheckHtml, WithoutTraceNoPictures)
{
    const auto results = sample_results();
    check_summary summary = sample_summary();
    // A null trace means that nothing was kept, so no SVG at all may appear. The next test gives a
    // trace that exists but is empty, for which the page has a different sentence.
    summary.trace = nullptr;
    const std::string html = page(results.data(), results.size(), summary);
    EXPECT_TRUE(has(html, "No figures of the run were kept: no pictures."));
    EXPECT_FALSE(has(html, "<svg"));
}

TEST(CheckHtml, NothingRecordedNoTimeLine)
{
    const auto results = sample_results();
    static check_trace empty;
    empty = check_trace{};
    check_summary summary = sample_summary();
    summary.trace = &empty;
    const std::string html = page(results.data(), results.size(), summary);
    EXPECT_TRUE(has(html, "<p>No byte went to the board or came from it: no time line.</p>"));
    EXPECT_FALSE(has(html, "id=\"timeline\""));
}

TEST(CheckHtml, LatencyPictureHasItsMarks)
{
    std::array<rule_result, 1> results{};
    results[0].name = "latency";
    set_outcome(&results[0], verdict::pass, "200 h: mean 5.2 ms");
    add_figure(&results[0], "mean_ms", 5.2);
    add_figure(&results[0], "p99_ms", 10.1);
    add_figure(&results[0], "road_ms", 0.25);
    results[0].samples = sample_kind::answers;
    // In order: the road, half a pass, one pass, the bound on p99, the mean and the p99. The marks
    // include the road: 0.25 + 5 and 0.25 + 10 ms.
    results[0].answers = answer_bounds{0.25, 5.25, 10.25, 12.75, 5.2, 10.1};
    static check_trace trace;
    trace = check_trace{};
    std::array<long long, 200> answers{};
    for (std::size_t k = 0; k < answers.size(); ++k) {
        // Answers from 250 to 10200 microseconds in steps of 50, so the fastest is exactly the
        // road's 0.25 ms and they spread over both marks.
        answers[k] = 250 + static_cast<long long>(k) * 50;
    }
    trace_set_samples(&trace, 0, answers.data(), answers.size());
    check_summary summary = sample_summary();
    summary.trace = &trace;
    summary.quick = false;
    const std::string html = page(results.data(), results.size(), summary);
    EXPECT_TRUE(has(html, "its share of each answer's latency, measured: 0.25 ms"));
    EXPECT_TRUE(has(html, "<title>latency: 200 answers to h, with the road's share and the half-pass and one-pass "
                          "marks</title>"));
    EXPECT_TRUE(has(html, "<desc>The road's share (the fastest answers) 0.25 ms; above it half a pass is 5.25 ms and "
                          "one pass 10.25 ms."));
    EXPECT_TRUE(has(html, "&#189; pass</text>"));
    EXPECT_TRUE(has(html, ">1 pass</text>"));
}

// Fills every part of the page to its cap at once, with text that grows when escaped, and checks
// that `html_page_size` still holds it. Whoever raises a cap or adds to the page learns here
// whether the room must grow.
TEST(CheckHtml, LongestPageFits)
{
    std::array<rule_result, rules_max> results{};
    // The longest detail that leaves room for its ending zero. Each quote becomes six bytes on the
    // page, so the text takes six times its length there.
    const std::string hostile(detail_size - 1, '"');
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].name = i % 2 == 0 ? "period-5" : "latency";
        results[i].samples = i % 2 == 0 ? sample_kind::intervals : sample_kind::answers;
        // The widest bounds a judge gives: the longest period at the widest tolerance, and answers
        // as late as a wait for one lets them be.
        results[i].intervals = interval_bounds{1000, 99.99, 0.1, 1999.9};
        results[i].answers = answer_bounds{1000, 1005, 1010, 1021.999, 1000, 1000};
        set_outcome(&results[i], verdict::fail, "%s", hostile.c_str());
        for (std::size_t f = 0; f < figures_max; ++f) {
            add_figure(&results[i], "above_road_p99_ms", -1.0e300);
        }
    }
    static check_trace trace;
    trace = check_trace{};
    // Five bytes more than the record holds, replies and events in turn, with the events
    // alternating between x and o. The surplus makes the page write its sentence about what was
    // not drawn, which takes room too.
    for (std::size_t k = 0; k < trace_bytes_max + 5; ++k) {
        trace_add_byte(&trace, static_cast<long long>(k) * 11, k % 2 == 0 ? trace_way::event : trace_way::reply,
                       k % 4 == 0 ? 'x' : 'o');
    }
    for (std::size_t k = 0; k < trace_faults_max + 1; ++k) {
        trace_add_fault(&trace, static_cast<long long>(k) * 1000, trace_fault_kind::missing_reply, '"');
    }
    std::array<long long, trace_intervals_max> samples{};
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k] = static_cast<long long>(k) * 1000003;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        trace_set_samples(&trace, i, samples.data(), samples.size());
        trace.spans[i] = {static_cast<long long>(i), static_cast<long long>(i) + 1};
    }
    // Checks the premise before the page is built: the caps were really passed, by five bytes and
    // by one fault. Otherwise a page that fits would prove little.
    EXPECT_EQ(trace.bytes_dropped, 5u);
    EXPECT_EQ(trace.faults_dropped, 1u);
    // The summary keeps pointers into this string, not copies of it here, so it must live until
    // the page is written.
    const std::string board(board_text_max, '\'');
    check_summary summary = sample_summary();
    summary.board = board.c_str();
    summary.reply_pipe = board.c_str();
    summary.board_error = board.c_str();
    summary.trace = &trace;
    // With --for and --compare: every window, and every figure compared, beside the report
    // before named at the longest.
    html_test::add_longest_long_run(&trace);
    const run_comparison comparison = html_test::longest_comparison();
    // A buffer of its own, because the helper `page` passes no comparison. Further down, a local
    // string takes that name and hides the helper for the rest of this test.
    static char data[html_page_size];
    text_buffer text = text_on(data, sizeof data);
    export_html(&text, finished_run{results.data(), results.size(), summary, &comparison, board.c_str()});
    EXPECT_FALSE(text.cut) << "the page is " << text.length << " bytes at least";
    // All faults the trace kept must be drawn in the long run's picture, so the longest page
    // really contains the longest picture.
    EXPECT_EQ(count_of(picture(text.data, "long-run"), "<g class=\"fault "), trace_faults_max);
    // What the record could not keep is said beside each picture, not in its description alone.
    const std::string page = text.data;
    EXPECT_NE(page.find("The record kept the first 4096 bytes, to "), std::string::npos);
    EXPECT_NE(page.find("5 more came after, and are not drawn."), std::string::npos);
    EXPECT_EQ(count_of(page, "Only the first 64 faults"), 2u);
    EXPECT_EQ(count_of(picture(text.data, "comparison"), "<g class=\"figure-row "), comparison.figures.size());
}

TEST(CheckHtml, LongRunWindowByWindow)
{
    const auto results = sample_results();
    check_summary summary = sample_summary();
    const std::string without = page(results.data(), results.size(), summary);
    EXPECT_FALSE(has(without, "The long run")) << "without --for, no section of it";
    // This refills the static trace that the summary already points at and adds the long run to
    // it, so the second page shows it with the summary unchanged. The first page had to be written
    // before.
    html_test::add_long_run(&sample_trace());
    const std::string html = page(results.data(), results.size(), summary);
    EXPECT_TRUE(has(html,
                    "<h2 id=\"section-long-run\">The long run</h2>\n<p class=\"long-run\">It ran 180.0 s of the 300 s "
                    "planned: cut short by SIGINT; 42 cycles in 3 windows of 60 s.</p>"));
    EXPECT_TRUE(has(html, "<p>2 faults in the long run, by kind:</p>\n<ul class=\"faults\">\n<li class=\"late_answer\">"
                          "late answer: 1</li>\n<li class=\"missed_event\">missed event: 1</li>\n</ul>"));
    const std::string svg = picture(html, "long-run");
    // Stops if the picture is missing: the absence of `stray_byte` further down would hold for an
    // empty text as well.
    ASSERT_NE(svg, "");
    EXPECT_TRUE(has(svg, "<title>The long run, 3 windows of 60 s: each period's drift, the answers' mean and p99, and "
                         "the faults</title>"));
    EXPECT_TRUE(has(
        svg, "<desc>50 ms drifts +0.10 to +0.30 %; 100 ms drifts -0.05 to +0.15 %; 200 ms drifts -0.20 to +0.00 %;"));
    EXPECT_TRUE(has(svg, "the answers' mean 5.00 to 7.00 ms, their p99 9.00 to 11.00 ms; 2 faults, the time axis in "
                         "min: missed event at 72.000 s; late answer at 152.000 s.</desc>"));
    EXPECT_TRUE(has(svg, "min since the long run began</text>"));
    // Only the long run's faults on its time axis, each by its shape: the stray byte before it is
    // the whole run's.
    EXPECT_EQ(count_of(svg, "<g class=\"fault "), 2u);
    EXPECT_TRUE(has(svg, "<g class=\"fault missed_event\"><title>missed event 'x' at 72.000 s</title>"));
    EXPECT_TRUE(has(svg, "<g class=\"fault late_answer\">"));
    EXPECT_FALSE(has(svg, "stray_byte"));
    // Five drift series, the mean and the p99: a line and markers each; the 1000 ms one of two windows.
    EXPECT_EQ(count_of(svg, "<path class=\"series\""), 7u);
    EXPECT_TRUE(has(svg, "1000 ms ('5')</text>"));
    EXPECT_TRUE(has(svg, "class=\"mark\">bound 11.50 ms</text>"));
    EXPECT_TRUE(has(html, "id=\"timeline\"")) << "the whole run's time line stays";
}

TEST(CheckHtml, LongRunShortOrWithoutWindows)
{
    const auto results = sample_results();
    const check_summary summary = sample_summary();
    // Taken after the summary, whose making refills the same trace. In the other order the long
    // run added next would be gone before the page is written.
    check_trace& trace = sample_trace();
    html_test::add_long_run(&trace);
    long_run_record& rec = trace.long_run;
    // Ninety seconds in microseconds, below the two minutes from which the time axis counts in
    // minutes. With the stop signal cleared as well, the sentence must lose its words about being
    // cut short.
    rec.end_us = rec.start_us + 90'000'000;
    rec.window_count = 2;
    rec.stop_signal = 0;
    rec.faults = {};
    trace.fault_count = 1;  // the stray byte before the long run, not its own
    const std::string html = page(results.data(), results.size(), summary);
    EXPECT_TRUE(has(html, "It ran 90.0 s of the 300 s planned; 42 cycles in 2 windows of 60 s.</p>\n<p>No fault in the "
                          "long run.</p>"));
    EXPECT_TRUE(has(picture(html, "long-run"), "s since the long run began</text>")) << "under two minutes, seconds";
    EXPECT_FALSE(has(picture(html, "long-run"), "<g class=\"fault "));
    // `rec` refers into the trace, so this change reaches the next page directly. The section then
    // stays, with a sentence where the picture was.
    rec.window_count = 0;
    const std::string none = page(results.data(), results.size(), summary);
    EXPECT_TRUE(has(none, "<p>No window of the long run closed: no picture.</p>"));
    EXPECT_EQ(picture(none, "long-run"), "");
}

// Where a row draws its noise band (from, to) and its new value.
struct row_places {
    double band_from = 0;
    double band_to = 0;
    double new_at = 0;
};

row_places places_in(const std::string& svg, const std::string& verdict)
{
    // Cuts the markup from the first row with this verdict on. Without such a row `find` gives
    // npos and `substr` throws, which fails the test there.
    const std::string row = svg.substr(svg.find("<g class=\"figure-row " + verdict + "\">"));
    row_places p;
    double width = 0;
    // The row's first rect is read as its noise band, with `%*f` passing over the y without
    // storing it. If nothing matches, both edges stay 0, and the check that the band has a width
    // fails.
    std::sscanf(row.c_str() + row.find("<rect x=\""), "<rect x=\"%lf\" y=\"%*f\" width=\"%lf\"", &p.band_from, &width);
    p.band_to = p.band_from + width;
    // The new value is the first rect after the row's circle. Its x is a left edge, so 5 is added
    // to get the place that is compared with the band.
    std::sscanf(row.c_str() + row.find("<rect x=\"", row.find("<circle")), "<rect x=\"%lf\"", &p.new_at);
    p.new_at += 5;
    return p;
}

TEST(CheckHtml, ComparisonBesideTheRunBefore)
{
    const auto results = sample_results();
    const run_comparison comparison = html_test::sample_comparison();
    static char data[html_page_size];
    text_buffer text = text_on(data, sizeof data);
    export_html(&text, finished_run{results.data(), results.size(), sample_summary(), &comparison, "/tmp/<old>.json"});
    const std::string html = text.data;
    EXPECT_TRUE(
        has(html, "<h2 id=\"section-comparison\">Against the run before: <code>/tmp/&lt;old&gt;.json</code></h2>"));
    EXPECT_TRUE(has(html, "3 figures beside the report before: &#9660; 1 worse, &#9650; 1 better, &#61; 1 the same"));
    // Worked through: 50.100 to 51.200 is +1.100, and 1.1 / 50.1 is 2.2 %. The move is larger than
    // both the noise of 0.300 and the least change of 1.000, so the verdict is worse.
    EXPECT_TRUE(has(html, "<tr class=\"worse\"><td>period-1</td><td>mean_ms</td><td>50.100</td><td>51.200</td><td>"
                          "+1.100 (+2.2 %)</td><td>&#177;0.300</td><td>1.000</td><td class=\"verdict\">&#9660; worse"
                          "</td></tr>"));
    EXPECT_TRUE(has(html, "<td class=\"verdict\">&#9650; better</td>"));
    EXPECT_TRUE(has(html, "<td class=\"verdict\">&#61; same</td>"));
    const std::string svg = picture(html, "comparison");
    ASSERT_NE(svg, "");
    EXPECT_EQ(count_of(svg, "<g class=\"figure-row "), 3u);
    EXPECT_TRUE(has(svg, "<desc>1 worse, 1 better, 1 the same; a figure changed when it moved by more than the noise "
                         "and by more than 2 % of its scale; worse: period-1 mean_ms from 50.100 to 51.200 ms (noise "
                         "&#177;0.300, least 1.000); better: period-1 jitter_ms from 0.900 to 0.400 ms"));
    // What moved beyond its noise is drawn beyond its band; what stayed, within it.
    const std::vector<std::pair<std::string, bool>> rows{{"worse", true}, {"better", true}, {"same", false}};
    for (const auto& [verdict, beyond] : rows) {
        const row_places p = places_in(svg, verdict);
        EXPECT_LT(p.band_from, p.band_to) << verdict;
        // Compared with `beyond` for equality, so it works both ways: a changed figure must lie
        // outside its band, and an unchanged one must not.
        EXPECT_EQ(p.new_at < p.band_from || p.new_at > p.band_to, beyond) << verdict;
        EXPECT_GE(p.new_at, 300) << verdict;
        EXPECT_LE(p.new_at, 800) << verdict;
    }
    const std::string none = page(results.data(), results.size(), sample_summary());
    EXPECT_FALSE(has(none, "Against the run before")) << "without --compare, no section of it";
}

TEST(CheckTrace, KeepsUpToItsCaps)
{
    static check_trace trace;
    trace = check_trace{};
    trace.start_us = 1000;
    trace_add_byte(&trace, 1500, trace_way::command, 'h');
    // The trace starts at 1000, so a byte at 1500 is kept as 500. `end_us` follows the newest byte
    // on the same relative clock.
    EXPECT_EQ(trace.bytes[0].at_us, 500) << "times count from the trace's start";
    EXPECT_EQ(trace.end_us, 500);
    std::array<long long, trace_intervals_max + 3> many{};
    trace_set_samples(&trace, 2, many.data(), many.size());
    EXPECT_EQ(trace.samples[2].count, trace_intervals_max);
    // `trace_rules_max` is the first index past the end. The call must be dropped, and the last
    // valid slot is checked to show that the sample did not land there instead.
    trace_set_samples(&trace, trace_rules_max, many.data(), 1);  // beyond the rules: nothing kept
    EXPECT_EQ(trace.samples[trace_rules_max - 1].count, 0u);
}

// Faults are kept in the order they came, one judged later among them too; when the list is full
// an earlier one takes the place of the latest kept, and one later than all is counted only.
TEST(CheckTrace, KeepsItsFaultsInTimeOrder)
{
    static check_trace trace;
    trace = check_trace{};
    for (std::size_t k = 0; k < trace_faults_max; ++k) {
        trace_add_fault(&trace, 10 * static_cast<long long>(k + 1), trace_fault_kind::stray_byte, 7);
    }
    // The list is full with faults at 10, 20 and so on to 640. One at 15 goes in at index 1, the
    // later ones move up, and the fault at 640 drops out, which leaves 630 last and one counted as
    // dropped.
    trace_add_fault(&trace, 15, trace_fault_kind::late_answer, 'h');
    ASSERT_EQ(trace.fault_count, trace_faults_max);
    EXPECT_EQ(trace.faults_dropped, 1u);
    EXPECT_EQ(trace.faults[1].at_us, 15);
    EXPECT_EQ(trace.faults[1].kind, trace_fault_kind::late_answer);
    EXPECT_EQ(trace.faults[trace_faults_max - 1].at_us, 10 * static_cast<long long>(trace_faults_max - 1));
    trace_add_fault(&trace, 1'000'000, trace_fault_kind::stray_byte, 7);
    EXPECT_EQ(trace.faults_dropped, 2u);
    for (std::size_t k = 1; k < trace.fault_count; ++k) {
        EXPECT_LE(trace.faults[k - 1].at_us, trace.faults[k].at_us) << k;
    }
    // The count by kind takes in faults that were not kept: 64 from the loop and the late one make
    // 65, though only 63 stray bytes are still in the list.
    EXPECT_EQ(trace.fault_counts[static_cast<std::size_t>(trace_fault_kind::stray_byte)], trace_faults_max + 1);
}

}  // namespace
