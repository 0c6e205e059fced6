// What every form of the report shares: the stop signal named alike in the text and on the page,
// for every signal that stops the check; and each file form's longest document within the room
// its row gives it.

#include "check_exporters.h"
#include "check_session.h"
#include "signal_name.h"
#include "stop_signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <csignal>
#include <string>
#include <vector>

namespace {

std::string exported(report_exporter exporter, const finished_run& run)
{
    static char data[html_page_size];
    text_buffer text = text_on(data, sizeof data);
    exporter(&text, run);
    EXPECT_FALSE(text.cut);
    return text.data;
}

// The name after "stopped by " up to `end` in `text`, or "" where it says none.
std::string stopped_by(const std::string& text, const std::string& from, char end)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t name = at + from.size();
    return text.substr(name, text.find(end, name) - name);
}

TEST(CheckExporters, ThePageNamesTheStopSignalAsTheTextDoes)
{
    std::vector<int> signals(ending_signals.begin(), ending_signals.end());
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMIN + 3, SIGRTMAX});
    for (const int n : signals) {
        // As the session leaves a run that a signal stopped: the rules after it say which.
        std::array<rule_result, 2> results{};
        results[0].name = "bytes";
        set_outcome(&results[0], verdict::pass, "255 byte values, each answered once and right");
        results[1].name = "order";
        set_outcome(&results[1], verdict::not_run, "not run: stopped by %s", signal_name(n).text);
        finished_run run{results.data(), results.size(), {}};
        run.summary.stop_signal = n;
        run.summary.exit_status = 128 + n;

        const std::string text =
            stopped_by(exported(export_text, run), "not run  order        not run: stopped by ", '\n');
        const std::string page =
            stopped_by(exported(export_html, run), "<p class=\"verdict not_run\">&#8211; stopped by ", ':');
        EXPECT_FALSE(text.empty()) << n;
        EXPECT_EQ(page, text) << "signal " << n;
        EXPECT_EQ(page.rfind("SIG", 0), 0u) << "signal " << n << ": " << page;
    }
    // The real-time ones by their place after SIGRTMIN, as kill -l names them.
    const std::vector<std::pair<int, std::string>> named{
        {SIGINT, "SIGINT"},
        {SIGRTMIN + 3, "SIGRTMIN+3"},
        {SIGRTMAX, "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)},
    };
    for (const auto& [n, name] : named) {
        finished_run run;
        run.summary.stop_signal = n;
        EXPECT_EQ(stopped_by(exported(export_html, run), "&#8211; stopped by ", ':'), name);
    }
}

// The longest run there can be for every form: each rule's detail of characters that escape the
// longest, each figure at the longest number and name, pictures of every sample a trace keeps, a
// full trace and the board's texts longer than any form gives.
TEST(CheckExporters, TheLongestDocumentOfEachFileFitsItsRoom)
{
    std::array<rule_result, rules_max> results{};
    const std::string hostile(detail_size, '"');
    for (std::size_t i = 0; i < results.size(); ++i) {
        rule_result& r = results[i];
        r.name = "alternation";
        set_outcome(&r, verdict::fail, "%s", hostile.c_str());
        for (std::size_t f = 0; f < figures_max; ++f) {
            add_figure(&r, "a_figure_with_a_long_name_ms", -DBL_MAX);
        }
        r.seconds = DBL_MAX;
        r.samples = i % 2 == 0 ? sample_kind::intervals : sample_kind::answers;
        r.intervals = interval_bounds{1000, 99.99, 0.1, 1999.9};
        r.answers = answer_bounds{1000, 1005, 1010, 1021.999, 1000, 1000};
    }
    static check_trace trace;
    trace = check_trace{};
    for (std::size_t k = 0; k < trace_bytes_max; ++k) {
        trace_add_byte(&trace, static_cast<long long>(k) * 11, k % 2 == 0 ? trace_way::event : trace_way::reply,
                       k % 4 == 0 ? 'x' : 'o');
    }
    for (std::size_t k = 0; k < trace_faults_max + 1; ++k) {
        trace_add_fault(&trace, static_cast<long long>(k) * 1000, trace_fault_kind::missing_reply, '"');
    }
    std::array<long long, trace_intervals_max> samples{};
    for (std::size_t k = 0; k < samples.size(); ++k) {
        samples[k] = -999999999999 + static_cast<long long>(k) * 1000003;
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        trace_set_samples(&trace, i, samples.data(), samples.size());
        trace.spans[i] = {static_cast<long long>(i), static_cast<long long>(i) + 1};
    }
    const std::string long_text(2 * board_text_max, '"');
    finished_run run{results.data(), results.size(), {}};
    run.summary.board = long_text.c_str();
    run.summary.board_error = long_text.c_str();
    run.summary.seconds = DBL_MAX;
    run.summary.tolerance_percent = DBL_MAX;
    run.summary.trace = &trace;
    static char data[report_room_max()];
    for (const report_format& format : report_formats) {
        text_buffer text = text_on(data, format.room);
        format.exporter(&text, run);
        EXPECT_FALSE(text.cut) << "--" << format.option.name << ": " << text.length << " bytes at least";
    }
}

}  // namespace
