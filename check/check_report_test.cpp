// The report's three forms from a fixed set of results.

#include "check_report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

std::array<rule_result, 3> sample_results()
{
    std::array<rule_result, 3> r{};
    r[0].name = "bytes";
    set_outcome(&r[0], verdict::pass, "255 byte values, each answered once and right");
    add_figure(&r[0], "wrong", 0);
    r[0].seconds = 2.5;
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

std::string formatted(void (*format)(text_buffer*, const rule_result*, std::size_t, const check_summary&))
{
    static char data[16384];
    text_buffer text = text_on(data, sizeof data);
    const auto results = sample_results();
    format(&text, results.data(), results.size(), sample_summary());
    EXPECT_FALSE(text.cut);
    return text.data;
}

TEST(CheckReport, TextLinesAndTotals)
{
    EXPECT_EQ(formatted(format_report),
              "pass     bytes        255 byte values, each answered once and right\n"
              "FAIL     order        reply 1 of 9 is '<', owed \"h\" & more\n"
              "not run  period-1     not run: the board went silent in order\n"
              "3 rules: 1 passed, 1 failed, 1 not run in 4.2 s (2.5 s of it waiting the protocol demands)\n");
}

TEST(CheckReport, JunitEscapesAndMarksEachVerdict)
{
    const std::string xml = formatted(format_junit);
    EXPECT_NE(xml.find("<testsuite name=\"kvo-check\" tests=\"3\" failures=\"1\" errors=\"0\" skipped=\"1\" "
                       "time=\"4.250\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"board\" value=\"/tmp/a &quot;b&quot;.in\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure message=\"reply 1 of 9 is '&lt;', owed &quot;h&quot; &amp; more\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<property name=\"gap_p50_ms\" value=\"10.125\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<skipped message=\"not run: the board went silent in order\"/>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<failure", xml.find("name=\"period-1\"")), std::string::npos) << "not run is no failure";
}

TEST(CheckReport, JsonEscapes)
{
    const std::string json = formatted(format_json);
    EXPECT_NE(json.find("\"board\": \"/tmp/a \\\"b\\\".in\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"name\": \"order\", \"verdict\": \"fail\", \"seconds\": 0.000, \"detail\": \"reply 1 of 9 "
                        "is '<', owed \\\"h\\\" & more\", \"figures\": {\"gap_p50_ms\": 10.125}}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"passed\": 1,\n  \"failed\": 1,\n  \"not_run\": 1,"), std::string::npos) << json;
}

TEST(CheckReport, TextCutAtItsEnd)
{
    char data[8];
    text_buffer text = text_on(data, sizeof data);
    append(&text, "%s", "four");
    append(&text, "%s", "more");
    EXPECT_TRUE(text.cut);
    EXPECT_STREQ(text.data, "four");
}

TEST(CheckReport, Progress)
{
    char line[128];
    format_progress(line, sizeof line, "period-3", 0.456, 12.4);
    EXPECT_STREQ(line, "\rkvo-check: period-3      46 %  about 12 s left\033[K");
}

}  // namespace
