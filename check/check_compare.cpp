/*
 * Each rule's samples are reduced to a count, a mean and a deviation, and set beside the figures
 * the old report holds under the same rule name. comparable is the gate: compare_runs itself looks
 * at neither version, board, road nor --quick, so its verdicts mean something once comparable has
 * agreed. compare_runs works out a noise and a least change for each figure, judged turns them
 * into a verdict, and add stores and counts it. The result lies in the caller's run_comparison,
 * which points to the rules' names and so must not outlive them.
 */
#include "check_compare.h"

#include "check_protocol.h"
#include "check_stats.h"
#include "kvo_version.h"
#include "text_escape.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// How much of another board's text a refusal shows: enough to tell which, on one line.
constexpr std::size_t board_shown_size = 201;

// The figures of this run's samples of one rule, in milliseconds.
struct sample_figures {
    std::size_t count = 0;
    double mean_ms = 0;
    double deviation_ms = 0;
};

sample_figures figures_of(const trace_samples& samples)
{
    running_stats stats;
    for (std::size_t k = 0; k < samples.count; ++k) {
        // The trace holds microseconds and the old report's figures are milliseconds: 50125
        // becomes 50.125.
        add_sample(&stats, static_cast<double>(samples.us[k]) / 1000.0);
    }
    return sample_figures{stats.count, running_mean(stats), running_deviation(stats)};
}

const old_rule* old_rule_named(const old_report& old, const char* name)
{
    for (std::size_t i = 0; i < old.rule_count; ++i) {
        if (strcmp(old.rules[i].name, name) == 0) {
            return &old.rules[i];
        }
    }
    return nullptr;
}

// How far a figure moved the wrong way (worse when positive) beyond which bound.
change judged(double worse_by, double noise, double least)
{
    // The larger bound decides, and a move exactly at it is the same. A mean 1.5 ms farther from
    // its period, with a noise of 0.05 and a least change of 1.0, is worse; with a noise of 6.1 it
    // is the same.
    const double bound = std::fmax(noise, least);
    return worse_by > bound ? change::worse : -worse_by > bound ? change::better : change::same;
}

void add(run_comparison* out, const compared_figure& figure)
{
    // A full table drops the figure and its verdict together, so worse, better and same still add
    // up to `count`.
    if (out->count == out->figures.size()) {
        return;
    }
    out->figures[out->count++] = figure;
    (figure.verdict == change::worse ? out->worse : figure.verdict == change::better ? out->better : out->same) += 1;
}

}  // namespace

bool comparable(const old_report& old, const char* board_json, const char* way, const char* road, bool quick,
                char* problem, std::size_t size)
{
    // The file's texts are shown, as every text from outside: cut at a whole character or escape.
    char seen[256];
    // The first difference found is the one told, so the order counts: a report of another form is
    // refused as that, whatever its other fields hold.
    if (old.format != report_format_version) {
        snprintf(problem, size, "a report of another form (report_format %d, this version writes %d)", old.format,
                 report_format_version);
    } else if (strcmp(old.version, KVO_VERSION) != 0) {
        format_shown(seen, sizeof seen, old.version);
        snprintf(problem, size, "a report of kvo-check %s, not of %s", seen, KVO_VERSION);
    } else if (strcmp(old.board, board_json) != 0) {
        format_shown(seen, board_shown_size, old.board);
        snprintf(problem, size, "a report of another board (%s)", seen);
    } else if (strcmp(old.way, way) != 0 || strcmp(old.road, road) != 0) {
        format_shown(seen, sizeof seen, old.road);
        snprintf(problem, size, "a report of another road (%s)", seen);
    } else if (old.quick != quick) {
        snprintf(problem, size, "a report of a %s run, and this one is %s", old.quick ? "quick" : "full",
                 quick ? "quick" : "full");
    } else {
        return true;
    }
    return false;
}

void compare_runs(const old_report& old, const rule_result* results, std::size_t count, const check_trace& trace,
                  double max_change_percent, run_comparison* out)
{
    *out = run_comparison{};
    out->max_change_percent = max_change_percent;
    for (std::size_t i = 0; i < count && i < trace.samples.size(); ++i) {
        const rule_result& rule = results[i];
        const sample_figures now = figures_of(trace.samples[i]);
        const old_rule* const before = old_rule_named(old, rule.name);
        // The deviation's noise divides by n - 1, so a side with fewer than two samples gives no
        // figure to judge. Too few in this run passes silently; too few in the old one is listed
        // below.
        if (rule.samples == sample_kind::none || now.count < 2) {
            continue;
        }
        if (before == nullptr || before->samples < 2) {
            out->not_compared[out->not_compared_count++] = rule.name;
            continue;
        }
        const double n_now = static_cast<double>(now.count);
        const double n_old = static_cast<double>(before->samples);
        const double mean_noise = 3 * std::sqrt(now.deviation_ms * now.deviation_ms / n_now +
                                                before->deviation_ms * before->deviation_ms / n_old);
        // The standard error of a standard deviation: s / sqrt(2 (n - 1)).
        const double deviation_noise = 3 * std::sqrt(now.deviation_ms * now.deviation_ms / (2 * (n_now - 1)) +
                                                     before->deviation_ms * before->deviation_ms / (2 * (n_old - 1)));
        if (rule.samples == sample_kind::intervals) {
            // Worse is farther from the period, whichever way.
            const double period = rule.intervals.period_ms;
            const double least = period * max_change_percent / 100;
            // From 51.5 to 48.5 ms around a period of 50 gives 1.5 - 1.5 = 0, the same; from 50 to
            // 48.5 gives 1.5 - 0, a move for the worse.
            const double worse_by = std::fabs(now.mean_ms - period) - std::fabs(before->mean_ms - period);
            add(out, {rule.name, "mean_ms", before->mean_ms, now.mean_ms, mean_noise, least,
                      judged(worse_by, mean_noise, least)});
            add(out, {rule.name, "jitter_ms", before->deviation_ms, now.deviation_ms, deviation_noise, least,
                      judged(now.deviation_ms - before->deviation_ms, deviation_noise, least)});
        } else {
            const double least = check_pass_ms * max_change_percent / 100;
            add(out, {rule.name, "mean_ms", before->mean_ms, now.mean_ms, mean_noise, least,
                      judged(now.mean_ms - before->mean_ms, mean_noise, least)});
        }
    }
}

void format_compared(char* out, std::size_t size, const compared_figure& figure)
{
    // The signed difference is new less old, not the verdict: a 50 ms period going from 51.5 to 50
    // prints -1.50 and is better.
    snprintf(out, size, "%.2f -> %.2f ms (%+.2f; noise %.2f, least %.2f)", figure.old_value, figure.new_value,
             figure.new_value - figure.old_value, figure.noise, figure.least);
}
