// The report's three forms from a fixed set of results; a board that never answered and one whose
// line was refused, in each form; and the longest report, which must fit its file's room.

#include "check_exporters.h"
#include "check_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <string>
#include <vector>

namespace {

// One result for each verdict, shared by the tests of all three forms. The failed one's detail
// holds '<', '"' and '&', so that a form which leaves out an escape shows it; the third has no
// figures, so an empty set is formatted too.
std::array<rule_result, 3> sample_results()
{
    std::array<rule_result, 3> r{};
    r[0].name = "bytes";
    set_outcome(&r[0], verdict::pass, "255 byte values, each answered once and right");
    add_figure(&r[0], "wrong", 0);
    r[0].seconds = 2.5;
    // To one decimal this prints as 2.5, not 2.6: the double nearest 2.55 lies just below it.
    r[0].protocol_seconds = 2.55;
    r[1].name = "order";
    set_outcome(&r[1], verdict::fail, "reply 1 of 9 is '<', owed \"h\" & more");
    add_figure(&r[1], "gap_p50_ms", 10.125);
    r[2].name = "period-1";
    set_outcome(&r[2], verdict::not_run, "not run: the board went silent in order");
    return r;
}

check_summary sample_summary()
{
    check_summary summary;
    summary.board = "/tmp/a \"b\".in";
    summary.seconds = 4.25;
    return summary;
}

// Runs one exporter over the sample run and returns its document as a string of its own, so the
// next call may reuse the static buffer.
std::string formatted(report_exporter format)
{
    static char data[16384];
    text_buffer text = text_on(data, sizeof data);
    // Held in a local because finished_run keeps only a pointer to the results: they must live
    // until the exporter returns.
    const auto results = sample_results();
    format(&text, finished_run{results.data(), results.size(), sample_summary()});
    EXPECT_FALSE(text.cut);
    return text.data;
}

TEST(CheckReport, TextLinesAndTotals)
{
    // The whole document is compared, so the column widths count as well: the verdict is padded to
    // 9 characters and the rule's name to 13. Figures do not appear in this form.
    EXPECT_EQ(formatted(export_text),
              "pass     bytes        255 byte values, each answered once and right\n"
              "FAIL     order        reply 1 of 9 is '<', owed \"h\" & more\n"
              "not run  period-1     not run: the board went silent in order\n"
              "3 rules: 1 passed, 1 failed, 1 not run in 4.2 s (2.5 s of it waiting the protocol demands)\n");
}

TEST(CheckReport, JunitEscapesAndMarksEachVerdict)
{
    const std::string xml = formatted(export_junit);
    // Three rules give three tests: the failed one counts under failures and the one not run under
    // skipped, while errors stays 0 because a board answered.
    EXPECT_NE(xml.find("<testsuite name=\"kvo-check\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" "
                       "time=\"4.250\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"board\" value=\"/tmp/a &quot;b&quot;.in\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"reply 1 of 9 is '&lt;', owed &quot;h&quot; &amp; more\">"),
              std::string::npos)
        << xml;
    // Figures are written with three decimals, and 10.125 is exact in binary, so no rounding blurs
    // the comparison.
    EXPECT_NE(xml.find("<property name=\"gap_p50_ms\" value=\"10.125\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<skipped message=\"not run: the board went silent in order\"/>"), std::string::npos) << xml;
    // The search starts at the case of period-1, the last one, because the failure of order stands
    // earlier in the file and is expected there.
    EXPECT_EQ(xml.find("<failure", xml.find("name=\"period-1\"")), std::string::npos) << "not run is no failure";
}

TEST(CheckReport, JsonEscapes)
{
    const std::string json = formatted(export_json);
    // In the file each quote has one backslash before it; the other backslashes here belong to the
    // C++ literal.
    EXPECT_NE(json.find("\"board\": \"/tmp/a \\\"b\\\".in\""), std::string::npos) << json;
    // JSON leaves '<' and '&' as they are. The closing braces right after the figures also show
    // that a run without a trace gives no samples_ms.
    EXPECT_NE(json.find("{\"name\": \"order\", \"verdict\": \"fail\", \"seconds\": 0.000, \"detail\": \"reply 1 of 9 "
                        "is '<', owed \\\"h\\\" & more\", \"figures\": {\"gap_p50_ms\": 10.125}}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"passed\": 1,\n  \"failed\": 1,\n  \"not_run\": 1,"), std::string::npos) << json;
}

// No board to check: every rule not run, and why in an error of its own.
struct board_error_case {
    // Becomes the end of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    const char* board;
    // nullptr for a board that answered, when no form may show an error.
    const char* error;
    // Each piece is looked for by itself, so the order of two pieces is not checked; lines that
    // must follow one another belong in one piece.
    std::vector<std::string> text;   // pieces the text holds
    std::vector<std::string> junit;  // ... the JUnit file
    std::vector<std::string> json;   // ... the JSON file
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure,
// in place of the bytes of the struct.
void PrintTo(const board_error_case& c, std::ostream* out)
{
    *out << c.name;
}

class CheckReportBoardError : public testing::TestWithParam<board_error_case> {};

// Formats one run of two rules, neither of them run, in all three forms, and looks for the case's
// pieces in each. Only the board's path and its error differ from case to case.
TEST_P(CheckReportBoardError, IsAnErrorInEveryForm)
{
    const board_error_case& c = GetParam();
    std::array<rule_result, 2> results{};
    results[0].name = "bytes";
    results[1].name = "stray";
    for (rule_result& r : results) {
        set_outcome(&r, verdict::not_run, "not run: no board");
    }
    check_summary summary;
    summary.board = c.board;
    summary.seconds = 5;
    summary.board_error = c.error;
    static char data[16384];
    const std::pair<report_exporter, const std::vector<std::string>*> forms[] = {
        {export_text, &c.text}, {export_junit, &c.junit}, {export_json, &c.json}};
    for (const auto& [format, pieces] : forms) {
        // Starts each form at the head of the same buffer, so its pieces must be checked before
        // the next form overwrites it.
        text_buffer text = text_on(data, sizeof data);
        format(&text, finished_run{results.data(), results.size(), summary});
        // Ends the case here, since a cut document would only add a failure for each piece that
        // lies beyond the cut.
        ASSERT_FALSE(text.cut);
        for (const std::string& piece : *pieces) {
            EXPECT_NE(std::string(text.data).find(piece), std::string::npos) << piece << "\nin\n" << text.data;
        }
    }
}

// With an error, JUnit gets a test case for the board before the rules: 2 rules make tests="3"
// with errors="1", while the text still counts 2 rules. With none, tests is 2, the first rule
// follows the properties directly and JSON says null. In the refused case JSON doubles the
// backslash of the shown \xff, as it does any backslash in a string.
const board_error_case board_error_cases[] = {
    {"no_answer", "/tmp/kvoa-hw9.in", "no board answered on /tmp/kvoa-hw9.in within 5 s",
     {"ERROR    board        no board answered on /tmp/kvoa-hw9.in within 5 s\n"
      "not run  bytes        not run: no board\n",
      "2 rules: 0 passed, 0 failed, 2 not run in 5.0 s"},
     {"<testsuites name=\"kvo-check\" tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"2\" time=\"5.000\">",
      "<testsuite name=\"kvo-check\" tests=\"3\" failures=\"0\" errors=\"1\" skipped=\"2\" time=\"5.000\">",
      "    </properties>\n"
      "    <testcase classname=\"kvo-check\" name=\"board\" time=\"5.000\">\n"
      "      <error message=\"no board answered on /tmp/kvoa-hw9.in within 5 s\">no board answered on "
      "/tmp/kvoa-hw9.in within 5 s</error>\n"
      "    </testcase>\n"
      "    <testcase classname=\"kvo-check\" name=\"bytes\" time=\"0.000\">\n"
      "      <skipped message=\"not run: no board\"/>\n"},
     {"\"not_run\": 2,\n  \"error\": \"no board answered on /tmp/kvoa-hw9.in within 5 s\",\n  \"rules\": [",
      "{\"name\": \"bytes\", \"verdict\": \"not_run\", \"seconds\": 0.000, \"detail\": \"not run: no board\""}},
    // Escaped as every other text, and a path's bytes that are no UTF-8 shown as \xNN, so that the
    // file still parses and the text line says which byte it was.
    {"refused", "/dev/tty\xff<&>", "/dev/tty\xff<&>: held by \"another\" program",
     {"ERROR    board        /dev/tty\\xff<&>: held by \"another\" program\n"},
     {"errors=\"1\"", "<property name=\"board\" value=\"/dev/tty\\xff&lt;&amp;&gt;\"/>",
      "<error message=\"/dev/tty\\xff&lt;&amp;&gt;: held by &quot;another&quot; program\">/dev/tty\\xff&lt;&amp;&gt;: "
      "held by &quot;another&quot; program</error>"},
     {"\"board\": \"/dev/tty\\\\xff<&>\",", "\"error\": \"/dev/tty\\\\xff<&>: held by \\\"another\\\" program\","}},
    {"answered", "/tmp/kvoa-hw9.in", nullptr,
     {"not run  bytes        not run: no board\n"},
     {"tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"2\"", "    </properties>\n    <testcase classname=\"kvo-check\" name=\"bytes\""},
     {"\"not_run\": 2,\n  \"error\": null,\n  \"rules\": ["}},
};

// The last argument names each test after its case instead of its index, as in
// IsAnErrorInEveryForm/no_answer.
INSTANTIATE_TEST_SUITE_P(Cases, CheckReportBoardError, testing::ValuesIn(board_error_cases),
                         [](const testing::TestParamInfo<board_error_case>& info) { return info.param.name; });

TEST(CheckReport, UnicodeStaysAndBrokenBytesShowInHex)
{
    // "ü", then a lone continuation byte, an overlong '/', a surrogate, U+FFFE, and a cut "é".
    check_summary summary;
    // Broken bytes are shown one by one, not as a sequence: the surrogate's three bytes come out
    // as \xed, \xa0 and \x80. The two bytes of "ü" are valid and pass unchanged.
    summary.board = "/tmp/\xc3\xbc.\x80\xc0\xaf\xed\xa0\x80\xef\xbf\xbe\xc3";
    static char data[4096];
    text_buffer text = text_on(data, sizeof data);
    // A run of no rules: the count of 0 goes with the null results.
    export_json(&text, finished_run{nullptr, 0, summary});
    EXPECT_NE(std::string(data).find("\"board\": \"/tmp/\xc3\xbc.\\\\x80\\\\xc0\\\\xaf\\\\xed\\\\xa0\\\\x80\\\\xef\\\\xbf\\\\xbe"
                                     "\\\\xc3\","),
              std::string::npos)
        << data;
}

// The longest file there can be, of each form at the room its row gives it: every rule's detail of
// characters that escape the longest, every figure at the longest number and name, each rule's
// picture on the page, and the board's texts longer than the files give.
TEST(CheckReport, TheLongestFilesFitTheirRoom)
{
    std::array<rule_result, rules_max> results{};
    for (std::size_t i = 0; i < results.size(); ++i) {
        rule_result& r = results[i];
        r.name = "alternation";
        // A quote grows to six characters in XML (&quot;) and to two in JSON. The string has
        // detail_size of them, so the detail is filled to its end and the rest is cut.
        set_outcome(&r, verdict::fail, "%s", std::string(detail_size, '"').c_str());
        for (std::size_t f = 0; f < figures_max; ++f) {
            // The longest finite number: with three decimals it takes 314 characters, a sign, 309
            // digits, the point and the decimals. An infinity would test less, as finite_figure
            // turns it into 0. The loop fills figures_max exactly, so none is dropped.
            add_figure(&r, "a_figure_with_a_long_name_ms", -DBL_MAX);
        }
        r.seconds = DBL_MAX;
        // The widest bounds a judge gives: the longest period at the widest tolerance, and answers
        // as late as a wait for one lets them be.
        r.samples = i % 2 == 0 ? sample_kind::intervals : sample_kind::answers;
        // 99.99 percent around 1000 ms leaves 0.1 to 1999.9 ms on time.
        r.intervals = interval_bounds{1000, 99.99, 0.1, 1999.9};
        r.answers = answer_bounds{1000, 1005, 1010, 1021.999, 1000, 1000};
    }
    // Twice board_text_max, 8192 quotes, so the forms that limit these texts must cut them to stay
    // within their room.
    const std::string long_text(2 * board_text_max, '"');
    check_summary summary;
    summary.board = long_text.c_str();
    summary.reply_pipe = long_text.c_str();
    summary.board_error = long_text.c_str();
    summary.seconds = DBL_MAX;
    summary.tolerance_percent = DBL_MAX;
    // With every byte, sample and fault a trace keeps, at their longest.
    static check_trace trace;
    for (std::size_t k = 0; k < trace_bytes_max; ++k) {
        // As seconds with six decimals this time reads -999999.999999, and 0xFF takes three digits
        // as a number. The two ways alternate so that both kinds of byte are in the trace.
        trace_add_byte(&trace, -999999999999, k % 2 == 0 ? trace_way::event : trace_way::stray, 0xFF);
    }
    std::array<long long, trace_intervals_max> samples{};
    samples.fill(-999999999999);
    // Every rule gets a full set of samples, more than a real run keeps, since rules such as bytes
    // and stop keep none.
    for (std::size_t i = 0; i < rules_max; ++i) {
        trace_set_samples(&trace, i, samples.data(), samples.size());
    }
    for (std::size_t k = 0; k < trace_faults_max; ++k) {
        trace_add_fault(&trace, -999999999999, trace_fault_kind::doubled_event, 0xFF);
    }
    summary.trace = &trace;
    // One buffer with room for the largest form; each form is still held to its own room below, so
    // a row whose room is too small fails even though the buffer has space left.
    static char data[report_room_max()];
    for (const report_format& format : report_formats) {
        text_buffer text = text_on(data, format.room);
        format.exporter(&text, finished_run{results.data(), results.size(), summary});
        // The length is only a lower bound, because what did not fit was not written.
        EXPECT_FALSE(text.cut) << "--" << format.option.name << ": " << text.length << " bytes at least";
    }
}

// An append that does not fit leaves nothing of itself behind: "four" and its end take 5 of the 8
// bytes, "more" would need 9 in all, and the text stays "four" with cut set.
TEST(CheckReport, TextCutAtItsEnd)
{
    char data[8];
    text_buffer text = text_on(data, sizeof data);
    append(&text, "%s", "four");
    append(&text, "%s", "more");
    EXPECT_TRUE(text.cut);
    EXPECT_STREQ(text.data, "four");
}

}  // namespace

TEST(CheckReport, JsonGivesEachSampleAndFault)
{
    static check_trace trace;
    // The trace is static and outlives the test, so it is emptied first; otherwise a repeated run
    // in the same process would add its faults to the earlier ones.
    trace = check_trace{};
    const std::array<long long, 3> intervals{50125, 49875, 50000};
    // The index is the rule's place in the results: 2 is period-1. Samples are in microseconds and
    // come out in milliseconds, 50125 as 50.125.
    trace_set_samples(&trace, 2, intervals.data(), intervals.size());
    // Fault times are microseconds too, but are given in seconds with all six decimals: 1234567
    // becomes 1.234567. The byte is written as a number, so 'A' below is 65.
    trace_add_fault(&trace, 1234567, trace_fault_kind::stray_byte, 7);
    trace_add_fault(&trace, 2000000, trace_fault_kind::missing_reply, 'A');
    check_summary summary = sample_summary();
    summary.trace = &trace;
    static char data[16384];
    text_buffer text = text_on(data, sizeof data);
    const auto results = sample_results();
    export_json(&text, finished_run{results.data(), results.size(), summary});
    const std::string json = text.data;
    // With a trace, a rule that has no samples still gets an empty list.
    EXPECT_NE(json.find("\"figures\": {\"wrong\": 0.000}, \"samples_ms\": []}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"figures\": {}, \"samples_ms\": [50.125, 49.875, 50.000]}"), std::string::npos) << json;
    // The piece runs to the closing brace and newline, so it also holds faults_dropped as the last
    // key of the file.
    EXPECT_NE(json.find("\"bytes_dropped\": 0,\n  \"faults\": [\n    {\"at_s\": 1.234567, \"kind\": \"stray_byte\", "
                        "\"byte\": 7},\n    {\"at_s\": 2.000000, \"kind\": \"missing_reply\", \"byte\": 65}\n  ],\n  \"faults_dropped\": 0\n}\n"),
              std::string::npos)
        << json;
}
