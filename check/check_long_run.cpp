/*
 * Sizes the windows a long run is summed up in, sets the bounds its events and answers are held
 * to, and turns the finished record into a rule's verdict, figures and sentence. The window
 * length, the event judgement and the answer bound are plain arithmetic on their arguments and
 * shared constants. The final judgement weighs no single byte again: it adds up the fault counts
 * and window statistics already in the record, and takes from the trace the time of the first
 * fault. Nothing is kept between calls.
 */
#include "check_long_run.h"

#include "check_protocol.h"
#include "signal_name.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Picks the shortest whole number of minutes per window that lets the planned time fit the
// record's fixed room. If 60 windows were usable, 90 minutes would need windows of 2 minutes and
// fill 45 of them.
long long long_window_us(long long planned_us)
{
    constexpr long long minute_us = 60'000'000;
    // Room for the last window a stop or the last cycle may open beyond the planned end.
    const long long windows = static_cast<long long>(long_windows_max) - 4;
    // Rounds up: rounding down would give windows too short to cover the plan.
    const long long minutes = (planned_us + windows * minute_us - 1) / (windows * minute_us);
    // A planned time of zero divides to 0 minutes; the floor keeps a window from having no length.
    return std::max(1LL, minutes) * minute_us;
}

// Judges one event against the one before it. The same byte twice is a fault at any gap, so the
// tolerance matters only when the bytes differ.
event_fault judge_event_interval(const timed_byte& before, const timed_byte& event, int period_ms,
                                 double tolerance_percent)
{
    const double period_us = period_ms * 1000.0;
    const double gap = static_cast<double>(event.at_us - before.at_us);
    if (event.byte == before.byte) {
        // The line lies at one and a half periods: at 500 ms, a repeat after 740 ms is doubled,
        // one after 750 ms means the event between was missed.
        return 2 * gap < 3 * period_us ? event_fault::doubled : event_fault::missed;
    }
    // The tolerance grows with the period, the road's allowance does not: 500 ms at 2 % gives 10
    // ms either way plus the allowance. A gap exactly on the bound still passes.
    const double bound_us = period_us * tolerance_percent / 100.0 + road_jitter_allowance_ms * 1000.0;
    return std::fabs(gap - period_us) > bound_us ? event_fault::beyond_bound : event_fault::none;
}

// The road's own latency is not in this sum, so the caller has to account for it. The tolerance
// widens one pass only: 10 ms at 2 % gives 10.2 ms plus the jitter allowance.
double answer_bound_above_road_us(double tolerance_percent)
{
    const double pass_us = check_pass_ms * 1000.0;
    return pass_us + road_jitter_allowance_ms * 1000.0 + pass_us * tolerance_percent / 100.0;
}

namespace {

// The spread of the windows' drift and their worst jitter, over every period they saw.
struct window_spread {
    double drift_low = 0;
    double drift_high = 0;
    double jitter_most = 0;
    int jitter_period_ms = 0;
    // Tells a measured zero from the starting zeros, which mean nothing while this is false.
    bool any = false;
};

window_spread spread_of(const long_run_record& record)
{
    window_spread spread;
    for (std::size_t w = 0; w < record.window_count; ++w) {
        for (std::size_t p = 0; p < record.windows[w].periods.size(); ++p) {
            const window_period& period = record.windows[w].periods[p];
            // A period without intervals has no drift or jitter to offer, and its zeros would pull
            // the spread towards nothing.
            if (period.intervals == 0) {
                continue;
            }
            // The first measured period replaces the starting zero; otherwise drifts of 0.2 and
            // 0.5 % would show a low of 0.
            spread.drift_low = spread.any ? std::min(spread.drift_low, period.drift_percent) : period.drift_percent;
            spread.drift_high = spread.any ? std::max(spread.drift_high, period.drift_percent) : period.drift_percent;
            if (!spread.any || period.jitter_ms > spread.jitter_most) {
                spread.jitter_most = period.jitter_ms;
                // Relies on a window's periods standing in the same order as check_periods_ms.
                spread.jitter_period_ms = check_periods_ms[p];
            }
            spread.any = true;
        }
    }
    return spread;
}

// "doubled event: 1, interval beyond its bound: 2" into `out`; the count of them all.
std::size_t say_faults(char* out, std::size_t size, const long_run_record& record)
{
    std::size_t total = 0;
    std::size_t used = 0;
    out[0] = '\0';
    for (std::size_t k = 0; k < record.faults.size(); ++k) {
        // snprintf returns the length it wanted, so a cut text can push `used` past `size`; this
        // test comes first because `size - used` would then wrap round.
        if (record.faults[k] == 0 || used >= size) {
            continue;
        }
        const int wrote = snprintf(out + used, size - used, "%s%s: %zu", total == 0 ? "" : ", ", fault_word_table[k].words,
                                   record.faults[k]);
        used += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        total += record.faults[k];
    }
    return total;
}

// "s" after a count other than one.
const char* plural(std::size_t count)
{
    return count == 1 ? "" : "s";
}

}  // namespace

// The figures are added before the verdict is chosen, so a pass and a failure both carry them.
void judge_long_run(const long_run_record& record, const check_trace& trace, rule_result* result)
{
    const double ran_s = static_cast<double>(record.end_us - record.start_us) / 1e6;
    const double planned_s = static_cast<double>(record.planned_us) / 1e6;
    char faults[256];
    const std::size_t fault_total = say_faults(faults, sizeof faults, record);
    const window_spread spread = spread_of(record);
    add_figure(result, "seconds", ran_s);
    add_figure(result, "planned_seconds", planned_s);
    add_figure(result, "cycles", static_cast<double>(record.cycles));
    add_figure(result, "faults", static_cast<double>(fault_total));
    add_figure(result, "windows", static_cast<double>(record.window_count));
    add_figure(result, "drift_low_percent", spread.drift_low);
    add_figure(result, "drift_high_percent", spread.drift_high);
    add_figure(result, "jitter_most_ms", spread.jitter_most);
    add_figure(result, "answer_mean_ms", record.answer_mean_ms);
    add_figure(result, "answer_p99_ms", record.answer_p99_ms);

    // No interval within its bound, no drift: said, not shown as a drift of nothing.
    char drift[160];
    if (spread.any) {
        snprintf(drift, sizeof drift,
                 "periods drift %+.2f to %+.2f %% over %zu window%s, jitter at most %.2f ms (%d ms)", spread.drift_low,
                 spread.drift_high, record.window_count, plural(record.window_count), spread.jitter_most,
                 spread.jitter_period_ms);
    } else {
        snprintf(drift, sizeof drift, "no interval within its bound over %zu window%s", record.window_count,
                 plural(record.window_count));
    }
    char figures[256];
    snprintf(figures, sizeof figures, "%s; answers mean %.2f ms, p99 %.2f", drift, record.answer_mean_ms,
             record.answer_p99_ms);
    char cut[96] = "";
    if (record.stop_signal != 0) {
        // A stop in the last turn, once the time was up, cut nothing of it.
        snprintf(cut, sizeof cut, ran_s < planned_s ? "; cut short by %s" : "; ended by %s as its time was up",
                 signal_name(record.stop_signal).text);
    }
    // Only faults decide the verdict: a run stopped at 40 s of 60 s without one passes, and its
    // text says it was cut short.
    if (fault_total == 0) {
        set_outcome(result, verdict::pass, "%.1f s of %.0f s, %zu cycle%s, no fault: %s%s", ran_s, planned_s,
                    record.cycles, plural(record.cycles), figures, cut);
        return;
    }
    char when[64] = "";
    // A negative time means the trace holds no such moment, and the sentence then leaves it out.
    if (trace.first_watched_us >= 0) {
        snprintf(when, sizeof when, ", the first at %.3f s", static_cast<double>(trace.first_watched_us) / 1e6);
    }
    set_outcome(result, verdict::fail, "%zu fault%s in %.1f s of %.0f s (%s)%s; %s%s", fault_total,
                fault_total == 1 ? "" : "s", ran_s, planned_s, faults, when, figures, cut);
}
