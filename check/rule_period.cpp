// period-N: the events after a blink command come at its period.
#include "check_rules.h"
#include "check_run.h"

#include "check_stats.h"

// A period rule's events, one more than its intervals, fit the verdict's room.
constexpr bool periods_fit()
{
    for (const check_rule& rule : check_rules) {
        if (rule.samples == sample_kind::intervals && rule.kept >= period_events_max) {
            return false;
        }
    }
    return true;
}
static_assert(periods_fit());

run_end drive_period(check_run* run, const check_rule& rule, rule_result* result)
{
    const int period_ms = period_of(rule.blink);
    const std::size_t intervals = run->options->quick ? rule.quick_kept : rule.kept;
    static std::array<timed_byte, period_events_max> seen;
    std::size_t n = 0;
    timed_byte reply;
    run_end end = command(run, rule.blink, &reply);
    if (end == run_end::done) {
        // From the first event on: the first comes when the running count reaches the new period.
        end = events(run, static_cast<int>(intervals) + 1, period_ms, seen.data(), &n);
    }
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    std::array<long long, period_events_max> times{};
    std::array<long long, period_events_max> gaps_us{};
    for (std::size_t i = 0; i < n; ++i) {
        times[i] = seen[i].at_us;
        // On the run's time line, as the rule's words give a fault's time.
        seen[i].at_us -= run->trace->start_us;
    }
    trace_set_samples(run->trace, run->rule_index, gaps_us.data(), intervals_of(times.data(), n, gaps_us.data()));
    judge_period(period_ms, seen.data(), n, intervals, run->options->tolerance_percent, result);
    result->protocol_seconds = static_cast<double>(n) * period_ms / 1000.0;
    return end;
}
