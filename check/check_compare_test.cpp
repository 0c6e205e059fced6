// A report before read back, and this run set beside it: refused where it is not such a report or
// not of this board and road, and each figure judged against both runs' noise.

#include "check_compare.h"

#include "check_exporters.h"

#include "check_stats.h"
#include "check_text_escape.h"
#include "kvo_version.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A report as this version writes one, with the samples given for period-1 and latency.
std::string report_json(const std::vector<double>& period_ms, const std::vector<double>& latency_ms,
                        const std::string& board = "/tmp/x/command", bool quick = false)
{
    // std::to_string writes six decimals, so 5 becomes "5.000000". The replacements in the refusal
    // cases search for exactly that text, and no values give "[]".
    const auto samples = [](const std::vector<double>& values) {
        std::string text = "[";
        for (std::size_t k = 0; k < values.size(); ++k) {
            text += (k == 0 ? "" : ", ") + std::to_string(values[k]);
        }
        return text + "]";
    };
    // The board goes in as it stands, so a caller passes it in the form the JSON text is to hold.
    // The rules come as bytes, latency, period-1, which fixes the indexes the tests use. The
    // escaped quotes in `detail` and the list of faults after the rules give the reader more to
    // get past than the fields it is asked for.
    return std::string("{\n  \"program\": \"kvo-check\",\n  \"report_format\": 1,\n  \"version\": \"") + KVO_VERSION +
           "\",\n  \"board\": \"" + board +
           "\",\n  \"way\": \"pipes\",\n  \"road\": \"FIFOs\",\n  \"quick\": " + (quick ? "true" : "false") +
           ",\n  \"error\": null,\n  \"rules\": [\n    {\"name\": \"bytes\", \"verdict\": \"pass\", \"detail\": \"a "
           "\\\"quoted\\\" word\", \"figures\": {\"bytes\": 255.000}, \"samples_ms\": []},\n    {\"name\": "
           "\"latency\", \"figures\": {}, \"samples_ms\": " +
           samples(latency_ms) + "},\n    {\"name\": \"period-1\", \"samples_ms\": " + samples(period_ms) +
           "}\n  ],\n  \"faults\": [{\"at_s\": 1.5, \"kind\": \"stray_byte\", \"byte\": 7}]\n}\n";
}

// `text` with its first `from` put as `to`.
std::string with_replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // A text that is no longer in the report ends the test with an exception, so no case runs on
    // an unaltered report and seems to prove something.
    if (at == std::string::npos) {
        throw std::logic_error("no " + from + " in the report");
    }
    return text.replace(at, from.size(), to);
}

old_report& read_back(const std::string& json, bool* read, std::string* problem)
{
    // Every call fills this one report and returns a reference to it, so a later call changes what
    // an earlier reference shows. Tests finish with one report before they read the next, and
    // those that alter a field alter it here.
    static old_report report;
    char words[256] = "";
    *read = read_old_report(json.c_str(), json.size(), &report, words, sizeof words);
    *problem = words;
    return report;
}

TEST(CheckCompare, ReadsAReportOfThisVersion)
{
    bool read = false;
    std::string problem;
    const old_report& old = read_back(report_json({50, 52, 48}, {5, 6}), &read, &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(old.format, 1);
    EXPECT_STREQ(old.version, KVO_VERSION);
    EXPECT_STREQ(old.board, "/tmp/x/command");
    EXPECT_STREQ(old.road, "FIFOs");
    EXPECT_FALSE(old.quick);
    ASSERT_EQ(old.rule_count, 3u);
    EXPECT_STREQ(old.rules[2].name, "period-1");
    EXPECT_EQ(old.rules[2].samples, 3u);
    EXPECT_DOUBLE_EQ(old.rules[2].mean_ms, 50);
    // The deviation divides by n, not by n - 1: 50, 52 and 48 lie 0, 2 and -2 from their mean of
    // 50, the squares add up to 8, and the root of 8 / 3 is about 1.63.
    EXPECT_NEAR(old.rules[2].deviation_ms, std::sqrt(8.0 / 3), 1e-9);
    EXPECT_EQ(old.rules[0].samples, 0u);
}

// What this version's JSON file writes, this version reads back: the run's facts as written,
// and each rule's samples into the same figures.
TEST(CheckCompare, ReadsBackWhatTheJsonFileWrites)
{
    static check_trace trace;
    // A static trace keeps its contents when the test is repeated in one process, so it is cleared
    // first.
    trace = check_trace{};
    const std::vector<long long> intervals{50125, 49875, 50500, 49000};
    // Samples are tied to a rule by index alone: 1 here is results[1], period-1, and results[0] is
    // left with none.
    trace_set_samples(&trace, 1, intervals.data(), intervals.size());
    std::array<rule_result, 2> results{};
    results[0].name = "bytes";
    results[1].name = "period-1";
    results[1].samples = sample_kind::intervals;
    finished_run run;
    run.results = results.data();
    run.count = results.size();
    // The quotes and the escape byte would break the JSON text if they were written raw, so
    // reading it back also shows that the writer escapes them.
    run.summary.board = "/tmp/a \"b\"\x1b";
    run.summary.road = "network, RFC 2217 (rfc2217://)";
    run.summary.way = "device";
    run.summary.quick = true;
    run.summary.trace = &trace;
    static char data[report_file_size];
    text_buffer text = text_on(data, sizeof data);
    export_json(&text, run);
    // A file cut at the buffer's end would fail to read for a reason that has nothing to do with
    // the reader, so this is ruled out first.
    ASSERT_FALSE(text.cut);
    bool read = false;
    std::string problem;
    const old_report& old = read_back(text.data, &read, &problem);
    ASSERT_TRUE(read) << problem << "\n" << text.data;
    char board[old_text_size];
    text_buffer shown = text_on(board, sizeof board);
    // comparable sets the old board beside this run's as JSON text, so the raw name is put through
    // the same escaping before it is handed over.
    append_shown(&shown, run.summary.board, json_syntax);
    char words[256];
    EXPECT_TRUE(comparable(old, board, "device", run.summary.road, true, words, sizeof words)) << words;
    ASSERT_EQ(old.rule_count, 2u);
    running_stats expected;
    for (const long long v : intervals) {
        // The expected figures come from the microseconds before they were written: a mean of
        // 49.875 ms and a deviation of about 0.552. The tolerance of 1e-9 leaves no room for a
        // writer that rounds a sample coarser than a microsecond.
        add_sample(&expected, static_cast<double>(v) / 1000);
    }
    EXPECT_EQ(old.rules[1].samples, intervals.size());
    EXPECT_NEAR(old.rules[1].mean_ms, running_mean(expected), 1e-9);
    EXPECT_NEAR(old.rules[1].deviation_ms, running_deviation(expected), 1e-9);
}

TEST(CheckCompare, RefusesWhatIsNotSuchAReport)
{
    struct row {
        const char* what;
        std::string text;
        const char* problem;  // the start of it
    };
    // A problem that ends at the colon checks only that the text was refused as JSON, not for
    // which reason. The number cases start from a report that reads well and change one list, so
    // the changed list is what gets refused. C's strtod alone would take 0x32 as 50, -inf and "5."
    // without complaint.
    const std::vector<row> rows{
        {"empty", "", "not a JSON report of kvo-check's: an object was expected"},
        {"an array", "[1, 2]", "not a JSON report of kvo-check's: an object was expected"},
        {"cut short", report_json({50}, {5}).substr(0, 120), "not a JSON report of kvo-check's: "},
        {"another program's", "{\"program\": \"hyperfine\", \"rules\": []}", "not a report of kvo-check's"},
        {"trailing bytes", report_json({50}, {5}) + "x", "not a JSON report of kvo-check's: more after"},
        {"nested without end", std::string(5000, '['), "not a JSON report of kvo-check's: "},
        {"a control byte", "{\"program\": \"kvo\x01\"}", "not a JSON report of kvo-check's: a control byte"},
        {"a word for a number", "{\"program\": \"kvo-check\", \"rules\": [{\"samples_ms\": [nan]}]}",
         "not a JSON report of kvo-check's: a number was expected"},
        // Numbers as JSON writes them and a double holds them, samples as a run has them: strtod's
        // own forms and infinity would judge a figure of NaN as the same.
        {"beyond a double", with_replaced(report_json({50}, {5}), "[5.000000]", "[1e999, 5]"),
         "not a JSON report of kvo-check's: a number beyond a double's range"},
        {"a negative infinity", with_replaced(report_json({50}, {5}), "[5.000000]", "[-inf]"),
         "not a JSON report of kvo-check's: a number was expected"},
        {"hex", with_replaced(report_json({50}, {5}), "[5.000000]", "[0x32]"), "not a JSON report of kvo-check's: "},
        {"a bare point", with_replaced(report_json({50}, {5}), "[5.000000]", "[5.]"),
         "not a JSON report of kvo-check's: a number was expected"},
        {"a sample below 0", report_json({-50, -51}, {5}),
         "not a JSON report of kvo-check's: a sample below 0 or beyond a week"},
        {"a sample beyond a week", report_json({1e10}, {5}),
         "not a JSON report of kvo-check's: a sample below 0 or beyond a week"},
        {"no word of quick", with_replaced(report_json({50}, {5}), "\"quick\": false,", ""),
         "not a JSON report of kvo-check's: no \"quick\""},
        {"samples twice",
         with_replaced(report_json({50}, {5}), "\"samples_ms\": [50.000000]",
                       "\"samples_ms\": [50.000000], \"samples_ms\": [672]"),
         "not a JSON report of kvo-check's: a rule's samples given twice"},
    };
    for (const row& r : rows) {
        // Starting at true, the flag has to be cleared by the reader for the case to pass.
        bool read = true;
        std::string problem;
        read_back(r.text, &read, &problem);
        EXPECT_FALSE(read) << r.what;
        // rfind from position 0 can match at the start alone, so this asks whether the problem
        // begins with the row's text.
        EXPECT_EQ(problem.rfind(r.problem, 0), 0u) << r.what << ": " << problem;
    }
}

TEST(CheckCompare, ComparesOnlyALikeRun)
{
    bool read = false;
    std::string problem;
    old_report& old = read_back(report_json({50}, {5}), &read, &problem);
    ASSERT_TRUE(read) << problem;
    char words[256];
    // The run that agrees in everything comes first. Each call after it departs in one respect, so
    // the words can be traced to that difference; pipes and FIFOs change together, as way and road
    // belong to one.
    EXPECT_TRUE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", false, words, sizeof words)) << words;
    EXPECT_FALSE(comparable(old, "/tmp/y/command", "pipes", "FIFOs", false, words, sizeof words));
    // The board named is the old report's, not the /tmp/y/command of this run.
    EXPECT_STREQ(words, "a report of another board (/tmp/x/command)");
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "device", "serial device", false, words, sizeof words));
    EXPECT_STREQ(words, "a report of another road (FIFOs)");
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", true, words, sizeof words));
    EXPECT_STREQ(words, "a report of a full run, and this one is quick");
    // The field is set in the report already read, which tries comparable's first test without a
    // second text.
    old.format = 0;
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", false, words, sizeof words));
    EXPECT_STREQ(words, "a report of another form (report_format 0, this version writes 1)");
    // A form that is not a whole number is another.
    old = read_back(with_replaced(report_json({50}, {5}), "\"report_format\": 1,", "\"report_format\": 1.9,"), &read,
                    &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", false, words, sizeof words));
    EXPECT_STREQ(words, "a report of another form (report_format -1, this version writes 1)");
}

// The file's own texts, in the words of a refusal, are shown as every text from outside: DEL, a
// C1 control and a byte of no character reach no terminal.
TEST(CheckCompare, ARefusalShowsTheFilesTextsEscaped)
{
    bool read = false;
    std::string problem;
    // The literal is split after \x9b because a hex escape takes every hex digit that follows, and
    // the 2 would become part of it. The bytes c2 9b are valid UTF-8 for a C1 control, and still
    // come out as two escapes.
    old_report& old = read_back(report_json({50}, {5},
                                            "x\xc2\x9b"
                                            "2J\x7f\xff"),
                                &read, &problem);
    ASSERT_TRUE(read) << problem;
    char words[256];
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", false, words, sizeof words));
    EXPECT_STREQ(words, "a report of another board (x\\xc2\\x9b2J\\x7f\\xff)");
    std::string json = report_json({50}, {5});
    json.replace(json.find("FIFOs"), 5, "FIFOs\x7f\x9b");
    // Version and road are both spoiled in one report. comparable tells the first difference it
    // meets, so the version's words are checked first and hide the road's.
    json.replace(json.find(KVO_VERSION), std::string(KVO_VERSION).size(), "9\x9b");
    old = read_back(json, &read, &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", false, words, sizeof words));
    EXPECT_STREQ(words, (std::string("a report of kvo-check 9\\x9b, not of ") + KVO_VERSION).c_str());
    // With the version put right in the shared report, the same call gets as far as the road and
    // shows its escaped text.
    snprintf(old.version, sizeof old.version, "%s", KVO_VERSION);
    EXPECT_FALSE(comparable(old, "/tmp/x/command", "pipes", "FIFOs", false, words, sizeof words));
    EXPECT_STREQ(words, "a report of another road (FIFOs\\x7f\\x9b)");
}

// The board's text at its longest as the JSON file writes it is read whole, and one longer than
// any is told apart from it, not cut to match.
TEST(CheckCompare, TheLongestBoardIsTheSameBoard)
{
    std::string board;
    for (std::size_t k = 0; k < board_text_max; ++k) {
        // Each pass adds four characters, a backslash and xff, not one byte, so the text is four
        // times board_text_max long.
        board += "\\xff";
    }
    bool read = false;
    std::string problem;
    old_report& old = read_back(report_json({50}, {5}, board), &read, &problem);
    ASSERT_TRUE(read) << problem;
    char words[256];
    EXPECT_TRUE(comparable(old, board.c_str(), "pipes", "FIFOs", false, words, sizeof words)) << words;
    // One character more than the longest: a reader that silently cut it to fit would leave a text
    // equal to `board`, and another board would pass for this one. The report is still read; it is
    // comparable that refuses it.
    old = read_back(report_json({50}, {5}, board + "x"), &read, &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_FALSE(comparable(old, board.c_str(), "pipes", "FIFOs", false, words, sizeof words));
}

// This run: period-1 (50 ms) and latency with the samples given, in microseconds.
struct this_run {
    // The samples at an index of the trace belong to the result at the same index, so the two have
    // to be filled in step.
    check_trace trace;
    std::array<rule_result, 3> results{};
};

this_run& run_of(const std::vector<long long>& period_us, const std::vector<long long>& latency_us)
{
    static this_run run;
    // The run is static and returned by reference, so it is reset for each case: samples of the
    // case before must not stay, and a caller's reference holds until the next call.
    run = this_run{};
    run.results[0].name = "bytes";
    run.results[1].name = "latency";
    run.results[1].samples = sample_kind::answers;
    run.results[2].name = "period-1";
    run.results[2].samples = sample_kind::intervals;
    run.results[2].intervals.period_ms = 50;
    // Latency is rule 1 and period-1 rule 2, so compare_runs gives latency's figure first. Rule 0,
    // bytes, gets no samples and yields no figure.
    trace_set_samples(&run.trace, 1, latency_us.data(), latency_us.size());
    trace_set_samples(&run.trace, 2, period_us.data(), period_us.size());
    return run;
}

// n samples around `centre`, spread by `spread` either way in turn.
std::vector<long long> around(long long centre, long long spread, std::size_t n)
{
    std::vector<long long> values;
    for (std::size_t k = 0; k < n; ++k) {
        // Ten values in a row cancel out: for a spread of 100 the offsets are 0, -25, 50, -75,
        // 100, 0, 25, -50, 75 and -100. With 60 or 200 samples the mean is therefore the centre
        // exactly, and the deviation is about 0.61 of the spread, not the spread itself.
        values.push_back(centre + (k % 2 == 0 ? spread : -spread) * static_cast<long long>(k % 5) / 4);
    }
    return values;
}

std::vector<double> in_ms(const std::vector<long long>& us)
{
    // The old report carries milliseconds and the trace microseconds, so one set of samples can
    // serve either side of a comparison.
    std::vector<double> ms;
    for (const long long v : us) {
        ms.push_back(static_cast<double>(v) / 1000);
    }
    return ms;
}

TEST(CheckCompare, JudgesEachFigureAgainstTheNoiseOfBoth)
{
    struct row {
        const char* what;
        std::vector<long long> old_period, new_period, old_latency, new_latency;
        // The verdicts expected, in the order period mean, period jitter, latency mean; the
        // comparison's own figures start with latency.
        change period_mean, period_jitter, latency_mean;
    };
    // A 50 ms period at 2 % has a least change of 1 ms. A spread of 100 us over 60 samples gives a
    // noise near 0.05 ms, so a shift of 1.5 ms counts. The jitter case goes from a deviation of
    // 0.06 to 1.22 ms, up by 1.16 and just beyond that 1 ms. Three samples spread by 8000 deviate
    // by about 2.5 ms, which makes a noise of 6.1, and the same 1.5 ms is lost in it. For latency
    // the noise is about 0.53 ms, which hides shifts of 0.1 and 0.15 but not one of 3.
    const std::vector<row> rows{
        {"the same board again", around(50000, 100, 60), around(50010, 100, 60), around(5000, 2900, 200),
         around(5100, 2900, 200), change::same, change::same, change::same},
        {"answers 3 ms later", around(50000, 100, 60), around(50000, 100, 60), around(5000, 2900, 200),
         around(8000, 2900, 200), change::same, change::same, change::worse},
        {"passes 3 % long: the period too", around(50000, 100, 60), around(51500, 100, 60), around(5000, 2900, 200),
         around(5150, 2900, 200), change::worse, change::same, change::same},
        {"back on time from 3 % long", around(51500, 100, 60), around(50000, 100, 60), around(5000, 2900, 200),
         around(5000, 2900, 200), change::better, change::same, change::same},
        {"3 % short is as bad as long", around(51500, 100, 60), around(48500, 100, 60), around(5000, 2900, 200),
         around(5000, 2900, 200), change::same, change::same, change::same},
        {"a jitter of 2 ms from 0.1 ms", around(50000, 100, 60), around(50000, 2000, 60), around(5000, 2900, 200),
         around(5000, 2900, 200), change::same, change::worse, change::same},
        // Beyond the least change but within the noise of few and spread samples: not flagged.
        {"spread too wide to tell", around(50000, 8000, 3), around(51500, 8000, 3), around(5000, 2900, 200),
         around(5000, 2900, 200), change::same, change::same, change::same},
    };
    for (const row& r : rows) {
        bool read = false;
        std::string problem;
        const old_report& old = read_back(report_json(in_ms(r.old_period), in_ms(r.old_latency)), &read, &problem);
        ASSERT_TRUE(read) << problem;
        const this_run& now = run_of(r.new_period, r.new_latency);
        // The comparison is kept between rows, which is harmless because compare_runs empties it
        // before it adds anything.
        static run_comparison comparison;
        compare_runs(old, now.results.data(), now.results.size(), now.trace, max_change_default_percent, &comparison);
        // One figure for latency and two for period-1; the asserts on the names below fix which
        // index is which before the verdicts are read.
        ASSERT_EQ(comparison.count, 3u) << r.what;
        EXPECT_STREQ(comparison.figures[0].rule, "latency");
        EXPECT_EQ(comparison.figures[0].verdict, r.latency_mean) << r.what;
        EXPECT_STREQ(comparison.figures[1].figure, "mean_ms");
        EXPECT_EQ(comparison.figures[1].verdict, r.period_mean) << r.what;
        EXPECT_STREQ(comparison.figures[2].figure, "jitter_ms");
        EXPECT_EQ(comparison.figures[2].verdict, r.period_jitter) << r.what;
        // Each figure stored is counted under exactly one verdict.
        EXPECT_EQ(comparison.worse + comparison.better + comparison.same, 3u);
        EXPECT_EQ(comparison.not_compared_count, 0u);
    }
}

// A rule with samples now that the report before has none of (or one) is not judged, and every
// form says which: the text a line, the JSON file a list, the JUnit file a skipped testcase.
TEST(CheckCompare, ARuleTheRunBeforeHasNoSamplesOfIsSaidUnjudged)
{
    bool read = false;
    std::string problem;
    // One sample for period-1 and none for latency, so both ways of having too few are tried,
    // while this run has plenty of each.
    const old_report& old = read_back(report_json({50.1}, {}), &read, &problem);
    ASSERT_TRUE(read) << problem;
    const this_run& now = run_of(around(50000, 100, 60), around(5000, 2900, 200));
    static run_comparison comparison;
    compare_runs(old, now.results.data(), now.results.size(), now.trace, max_change_default_percent, &comparison);
    EXPECT_EQ(comparison.count, 0u);
    // Both rules are listed in the order of this run's results, not of the old report's.
    ASSERT_EQ(comparison.not_compared_count, 2u);
    EXPECT_STREQ(comparison.not_compared[0], "latency");
    EXPECT_STREQ(comparison.not_compared[1], "period-1");
    finished_run run;
    run.results = now.results.data();
    run.count = now.results.size();
    run.summary.board = "/tmp/x/command";
    run.summary.trace = &now.trace;
    run.comparison = &comparison;
    run.compared_with = "before.json";
    static char data[report_file_size];
    // The table sends one finished run through three writers, so the forms cannot differ in what
    // they were given. Each text must appear to the letter, padding and line breaks included.
    const struct {
        void (*write)(text_buffer*, const finished_run&);
        const char* said;
    } forms[] = {
        {export_text, "unjudged latency      no samples in the run before\nunjudged period-1     no samples in the run "
                      "before\n"},
        {export_json, "\"not_compared\": [\"latency\", \"period-1\"]"},
        {export_junit, "name=\"period-1\" time=\"0.000\">\n      <skipped message=\"no samples in the run before\"/>"},
    };
    for (const auto& form : forms) {
        // The buffer is shared by the forms, and text_on sets up a new text on it for each one.
        text_buffer text = text_on(data, sizeof data);
        form.write(&text, run);
        EXPECT_NE(std::string(text.data).find(form.said), std::string::npos) << text.data;
    }
}

}  // namespace
