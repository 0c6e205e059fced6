// stop: 'e' and 's' are answered 'a', and no event comes after them.
#include "check_rules.h"
#include "check_run.h"

#include "monotonic_clock.h"

run_end drive_stop(check_run* run, const check_rule&, rule_result* result)
{
    constexpr int period_ms = check_periods_ms[1];
    constexpr std::array<unsigned char, 2> stops{command_stop_e, command_stop_s};
    std::array<stop_record, stops.size()> records{};
    run_end end = run_end::done;
    for (std::size_t i = 0; i < stops.size() && end == run_end::done; ++i) {
        timed_byte reply;
        end = command(run, '2', &reply);
        if (end == run_end::done) {
            end = events(run, 2, period_ms);
        }
        if (end != run_end::done) {
            break;
        }
        records[i].command = stops[i];
        end = command(run, stops[i], &reply);
        if (end != run_end::done) {
            break;
        }
        records[i].reply = reply.byte;
        // Two periods and a few passes, from the reply on: an event the pass of the reply still
        // sent comes before it.
        const std::size_t from = run->total_events;
        end = watch(run, reply.at_us + ms_us * 2 * period_ms + 3 * pass_us);
        records[i].events_after = static_cast<int>(run->total_events - from);
        records[i].watched_us = monotonic_us() - reply.at_us;
    }
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    judge_stop(records.data(), records.size(), period_ms, result);
    result->protocol_seconds = static_cast<double>(stops.size()) * 4 * period_ms / 1000.0;
    return end;
}
