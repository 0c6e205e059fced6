// One rule's outcome as every report gives it: its name, the verdict, a line of text (the figures,
// or what failed) and the figures by name for JUnit's properties and for JSON; and for a rule
// that keeps samples, their kind and the numbers its judge held them to, which the page draws.
#pragma once

#include <array>
#include <cstddef>

enum class verdict { pass, fail, not_run };

/// One figure: `name` says its unit ("p50_ms", "intervals"), as a JUnit property's name.
struct figure {
    const char* name = nullptr;
    double value = 0;
};

/// What a rule keeps of its samples (check_trace.h): a period rule the intervals between its
/// events, the latency rule the time of each answer; the others none.
enum class sample_kind { none, intervals, answers };

/// The numbers a period rule's judge held its intervals to.
struct interval_bounds {
    double period_ms = 0;          ///< the period the command asked for
    double tolerance_percent = 0;  ///< how far from it an interval is still on time
    double low_ms = 0;             ///< the shortest interval on time
    double high_ms = 0;            ///< the longest
};

/// The numbers the latency rule's judge held its answers to, as latencies, the road's share in each.
struct answer_bounds {
    double road_ms = 0;       ///< the road's share: the fastest answers'
    double half_pass_ms = 0;  ///< the road and half a pass, what the board may add on average
    double pass_ms = 0;       ///< the road and one pass, what it may add at most
    double p99_bound_ms =
        0;  ///< the highest p99 that passes: a pass, the road's jitter and the tolerance above the road
    double mean_ms = 0;
    double p99_ms = 0;
};

constexpr std::size_t figures_max = 12;
constexpr std::size_t detail_size = 360;

struct rule_result {
    const char* name = nullptr;  ///< as its row in the table of rules gives it
    verdict outcome = verdict::not_run;
    char detail[detail_size] = {};  ///< the figures, or the reason it failed or did not run
    std::array<figure, figures_max> figures{};
    std::size_t figure_count = 0;
    double seconds = 0;                       ///< how long it ran
    double protocol_seconds = 0;              ///< of that, the waiting the protocol itself demands
    sample_kind samples = sample_kind::none;  ///< the rule's kind, from the table of rules
    interval_bounds intervals{};              ///< once a rule of sample_kind::intervals is judged
    answer_bounds answers{};                  ///< once a rule of sample_kind::answers is judged
};

/// Adds a figure; beyond figures_max it is dropped.
inline void add_figure(rule_result* result, const char* name, double value)
{
    if (result->figure_count < figures_max) {
        result->figures[result->figure_count++] = figure{name, value};
    }
}

/// Sets the verdict and the detail, printf-style (cut to detail_size).
void set_outcome(rule_result* result, verdict outcome, const char* format, ...) __attribute__((format(printf, 3, 4)));
