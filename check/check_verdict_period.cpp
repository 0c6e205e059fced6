// The period rule's verdict: its intervals, the events that broke the alternation, and the
// intervals beyond what the road's jitter may do.
#include "check_verdicts.h"

#include "check_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

double ms(double us)
{
    return us / 1000.0;
}

bool within(double value, double target, double tolerance_percent)
{
    return std::fabs(value - target) <= target * tolerance_percent / 100.0;
}

}  // namespace

namespace {

// What broke the alternation of a period's events.
struct period_faults {
    std::size_t doubled = 0;
    long long first_doubled_us = 0;  ///< when the first doubled event came
    std::size_t missing = 0;
    long long first_missing_us = 0;  ///< the event after which the first went missing
};

// The intervals between the events that alternate, into `intervals`; the faults on the way.
std::size_t period_intervals(int period_ms, const timed_byte* events, std::size_t count, long long* intervals,
                             std::size_t room, period_faults* faults)
{
    const long long period_us = period_ms * 1000LL;
    std::size_t n = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const long long gap = events[i].at_us - events[last].at_us;
        if (events[i].byte == events[last].byte && 2 * gap < 3 * period_us) {
            faults->first_doubled_us = faults->doubled++ == 0 ? events[i].at_us : faults->first_doubled_us;
            continue;
        }
        if (events[i].byte == events[last].byte) {
            faults->first_missing_us = faults->missing == 0 ? events[last].at_us : faults->first_missing_us;
            faults->missing += static_cast<std::size_t>(std::max(1LL, std::llround(static_cast<double>(gap) / static_cast<double>(period_us)) - 1));
        } else if (n < room) {
            intervals[n++] = gap;
        }
        last = i;
    }
    return n;
}

// The intervals farther from the period than the tolerance and the road's jitter allow one.
struct road_outliers {
    std::size_t count = 0;
    std::size_t first = 0;  ///< the first one's place
    long long first_us = 0;
};

road_outliers outliers_of(const long long* intervals, std::size_t count, int period_ms, double tolerance_percent)
{
    const double period_us = period_ms * 1000.0;
    const double bound_us = period_us * tolerance_percent / 100.0 + road_jitter_allowance_ms * 1000.0;
    road_outliers outliers;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::fabs(static_cast<double>(intervals[i]) - period_us) > bound_us) {
            outliers.first = outliers.count == 0 ? i : outliers.first;
            outliers.first_us = outliers.count == 0 ? intervals[i] : outliers.first_us;
            ++outliers.count;
        }
    }
    return outliers;
}

// "1 event doubled, the first at 20.04 s; 2 events missing, the first after 31.50 s; ".
void say_period_faults(char* out, std::size_t size, const period_faults& faults)
{
    out[0] = '\0';
    int used = 0;
    if (faults.doubled > 0) {
        used = snprintf(out, size, "%zu event%s doubled, the first at %.2f s; ", faults.doubled,
                        faults.doubled == 1 ? "" : "s", static_cast<double>(faults.first_doubled_us) / 1e6);
    }
    if (faults.missing > 0 && used >= 0 && static_cast<std::size_t>(used) < size) {
        snprintf(out + used, size - static_cast<std::size_t>(used), "%zu event%s missing, the first after %.2f s; ",
                 faults.missing, faults.missing == 1 ? "" : "s", static_cast<double>(faults.first_missing_us) / 1e6);
    }
}

}  // namespace

void judge_period(int period_ms, const timed_byte* events, std::size_t count, std::size_t least,
                  double tolerance_percent, rule_result* result)
{
    std::array<long long, period_events_max> intervals{};
    period_faults faults;
    const std::size_t n = period_intervals(period_ms, events, count, intervals.data(), intervals.size(), &faults);
    const road_outliers outliers = outliers_of(intervals.data(), n, period_ms, tolerance_percent);
    const sample_stats s = summarize_samples(intervals.data(), n);
    const double drift = n == 0 ? 0 : (ms(s.mean_us) - period_ms) / period_ms * 100.0;
    add_figure(result, "period_ms", period_ms);
    add_figure(result, "intervals", static_cast<double>(n));
    add_figure(result, "mean_ms", ms(s.mean_us));
    add_figure(result, "p50_ms", ms(s.p50_us));
    add_figure(result, "p99_ms", ms(s.p99_us));
    add_figure(result, "jitter_ms", ms(s.deviation_us));
    add_figure(result, "drift_percent", drift);
    add_figure(result, "tolerance_percent", tolerance_percent);
    add_figure(result, "doubled_events", static_cast<double>(faults.doubled));
    add_figure(result, "missing_events", static_cast<double>(faults.missing));
    add_figure(result, "beyond_road_jitter", static_cast<double>(outliers.count));
    result->intervals = interval_bounds{static_cast<double>(period_ms), tolerance_percent,
                                        period_ms * (1 - tolerance_percent / 100),
                                        period_ms * (1 + tolerance_percent / 100)};
    char faulted[128];
    say_period_faults(faulted, sizeof faulted, faults);
    char text[352];
    snprintf(text, sizeof text,
             "%d ms: %s%smean %.2f, p50 %.2f, p99 %.2f, jitter %.2f ms, drift %+.2f %% (%zu intervals)", period_ms,
             faulted, faulted[0] != '\0' ? "the other intervals " : "", ms(s.mean_us), ms(s.p50_us), ms(s.p99_us),
             ms(s.deviation_us), drift, n);
    if (outliers.count > 0) {
        // A single interval so far off, while the mean holds, is the road's doing more often than
        // the board's; it is said, so that a road that blurs the board's time is seen as one.
        const std::size_t used = strlen(text);
        snprintf(text + used, sizeof text - used,
                 "; %zu beyond %g %% and the road's %g ms of jitter, the first (interval %zu) %.2f ms", outliers.count,
                 tolerance_percent, road_jitter_allowance_ms, outliers.first + 1, ms(static_cast<double>(outliers.first_us)));
    }
    if (faulted[0] != '\0') {
        set_outcome(result, verdict::fail, "%s", text);
    } else if (n < least) {
        set_outcome(result, verdict::fail, "%s: fewer than %zu", text, least);
    } else if (!within(ms(s.mean_us), period_ms, tolerance_percent) ||
               !within(ms(s.p50_us), period_ms, tolerance_percent)) {
        set_outcome(result, verdict::fail, "%s: beyond %g %%", text, tolerance_percent);
    } else {
        set_outcome(result, verdict::pass, "%s", text);
    }
}

