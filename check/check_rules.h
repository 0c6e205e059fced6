// The rules of the check, one row each, in the order they run: everything else about a rule comes
// from its row (the plan of a run, the progress line's times, the trace's room, the rules that
// --quick runs, the kind of samples the reports give and draw). A rule is one file, rule_NAME.cpp,
// that holds its drive: what it sends and waits for, and the verdict (check_verdicts.h) on what
// came. Adding one is that file, its drive's declaration and its row below.
#pragma once

#include "check_protocol.h"
#include "check_result.h"

#include <array>
#include <cstddef>

struct check_options;
struct check_run;
struct check_rule;
enum class run_end;

/// A rule's drive: runs the rule on the board and judges it into `result`. How it ended tells the
/// run what comes next (check_session.h).
using rule_drive = run_end (*)(check_run* run, const check_rule& rule, rule_result* result);

struct check_rule {
    const char* name;
    bool quick;              ///< --quick runs it too
    double nominal_s;        ///< about how long it takes in a full run, for the progress line
    double quick_nominal_s;  ///< and in a quick one
    sample_kind samples;     ///< what it keeps for the reports
    std::size_t kept;        ///< how many samples in a full run (a period rule: its intervals)
    std::size_t quick_kept;  ///< and in a quick one
    unsigned char blink;     ///< a period rule's blink command, '1' to '5'; 0 for the others
    bool drives_board;       ///< false: judged on what the whole run saw, even a run cut short
    bool long_run;           ///< run only with --for, for its duration
    rule_drive drive;
};

run_end drive_bytes(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_order(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_latency(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_alternation(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_period(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_stop(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_long_run(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_bye(check_run* run, const check_rule& rule, rule_result* result);
run_end drive_stray(check_run* run, const check_rule& rule, rule_result* result);

/// A rule that keeps no samples, with its time.
constexpr check_rule plain_rule(const char* name, bool quick, double nominal_s, rule_drive drive)
{
    return {name, quick, nominal_s, nominal_s, sample_kind::none, 0, 0, 0, true, false, drive};
}

/// A period rule on the blink command `blink`: as long as its events, and the first one, take.
constexpr check_rule period_rule(const char* name, unsigned char blink, std::size_t intervals,
                                 std::size_t quick_intervals)
{
    const double period_s = check_periods_ms[blink - command_blink_first] / 1000.0;
    return {name,
            quick_intervals > 0,
            static_cast<double>(intervals + 2) * period_s,
            static_cast<double>(quick_intervals + 2) * period_s,
            sample_kind::intervals,
            intervals,
            quick_intervals,
            blink,
            true,
            false,
            drive_period};
}

/// The answers to 'h' the latency rule times.
constexpr std::size_t latency_answers = 200;

constexpr auto check_rules = std::to_array<check_rule>({
    plain_rule("bytes", true, 3.0, drive_bytes),
    plain_rule("order", true, 0.2, drive_order),
    {"latency", false, 3.2, 3.2, sample_kind::answers, latency_answers, 0, 0, true, false, drive_latency},
    plain_rule("alternation", true, 1.6, drive_alternation),
    period_rule("period-1", '1', 60, 30),
    period_rule("period-2", '2', 40, 0),
    period_rule("period-3", '3', 25, 10),
    period_rule("period-4", '4', 16, 0),
    period_rule("period-5", '5', 10, 0),
    plain_rule("stop", false, 1.5, drive_stop),
    // Before bye, which may end the board; its time is --for's.
    {"long-run", true, 0, 0, sample_kind::none, 0, 0, 0, true, true, drive_long_run},
    plain_rule("bye", false, 0.5, drive_bye),
    {"stray", true, 0, 0, sample_kind::none, 0, 0, 0, false, false, drive_stray},
});

/// Room for the results of a full run.
constexpr std::size_t rules_max = check_rules.size();

/// The most samples any rule keeps.
constexpr std::size_t most_samples_kept()
{
    std::size_t most = 0;
    for (const check_rule& rule : check_rules) {
        most = rule.kept > most ? rule.kept : most;
        most = rule.quick_kept > most ? rule.quick_kept : most;
    }
    return most;
}
constexpr std::size_t rule_samples_max = most_samples_kept();

/// Whether a run with these options runs `rule`.
bool rule_selected(const check_rule& rule, const check_options& options);

/// About how long `rule` takes in a run with these options, for the progress line.
double rule_nominal_seconds(const check_rule& rule, const check_options& options);

/// The names of the rules --quick runs (without --for), in their order, as "bytes, order, ... and
/// stray".
void format_quick_rules(char* out, std::size_t size);
