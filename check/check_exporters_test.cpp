// What the forms of the report say alike: the signal that stopped the check, named in the text
// and on the page the same, for every signal that stops it.

#include "check_exporters.h"
#include "signal_name.h"
#include "stop_signals.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
