// This run beside a run before (--compare OLD.json): each figure of a rule's samples set beside
// the same figure of the old report's, and judged against the noise of both runs, from the
// samples both carry. A figure got worse when it moved the wrong way by more than the noise
// (three standard errors of the difference) and by more than the least change (a share of its
// scale: a period rule's period, the latency's pass); better the other way; the same otherwise.
// Pure: the reading of the old file is apart (check_old_report.h).
#pragma once

#include "check_old_report.h"
#include "check_result.h"
#include "check_trace.h"

#include <array>
#include <cstddef>

/// --max-change's default: the least change, in percent of a figure's scale, that counts.
constexpr double max_change_default_percent = 2;

enum class change { worse, better, same };

struct compared_figure {
    const char* rule = "";
    const char* figure = "";  ///< "mean_ms", "jitter_ms"
    double old_value = 0;
    double new_value = 0;
    double noise = 0;  ///< three standard errors of the difference
    double least = 0;  ///< the least change that counts
    change verdict = change::same;
};

struct run_comparison {
    std::array<compared_figure, 2 * rules_max> figures{};
    std::size_t count = 0;
    std::size_t worse = 0;
    std::size_t better = 0;
    std::size_t same = 0;
    double max_change_percent = max_change_default_percent;
    /// The rules of this run with samples that the report before has none of (or one): their
    /// figures are not judged, and every form says which.
    std::array<const char*, rules_max> not_compared{};
    std::size_t not_compared_count = 0;
};

/// What the report before must share with this run to be compared with it: its form, the
/// version, the board (`board_json`: this run's board as the JSON file writes it), the road and
/// --quick. False with the difference, one line, in `problem`.
bool comparable(const old_report& old, const char* board_json, const char* way, const char* road, bool quick,
                char* problem, std::size_t size);

/// Each rule of this run that has samples (results and the trace's samples, by index), beside
/// the rule of the same name in `old` that has them too.
void compare_runs(const old_report& old, const rule_result* results, std::size_t count, const check_trace& trace,
                  double max_change_percent, run_comparison* out);

/// A change in each form's words, by the change: the key of the text, the JSON file and the JUnit
/// file, and the page's sign beside it, which differs in shape as a verdict's does.
struct change_words {
    const char* key;   ///< "worse", "better", "same"
    const char* sign;  ///< the page's: down, up, equal
};

constexpr std::array<change_words, 3> change_word_table{{
    {"worse", "&#9660;"},
    {"better", "&#9650;"},
    {"same", "&#61;"},
}};
static_assert(static_cast<std::size_t>(change::worse) == 0 && static_cast<std::size_t>(change::better) == 1 &&
                  static_cast<std::size_t>(change::same) == change_word_table.size() - 1,
              "a row for each change, in its order");

/// "worse", "better" or "same".
constexpr const char* change_key(change verdict)
{
    return change_word_table[static_cast<std::size_t>(verdict)].key;
}

/// "5.08 -> 8.07 ms (+2.99; noise 0.87, least 0.20)": a compared figure as every form says it.
void format_compared(char* out, std::size_t size, const compared_figure& figure);
