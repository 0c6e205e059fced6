// alternation: the LED events alternate, across both stops, a restart and a new period.
#include "check_rules.h"
#include "check_run.h"

#include "monotonic_clock.h"

namespace {

// Blinking, stopped both ways, restarted at another period, and a new period while it blinks.
struct alternation_step {
    unsigned char command;
    int events;    // to wait for after the reply
    int quiet_ms;  // to watch after them
};
constexpr std::array<alternation_step, 7> alternation_steps{{
    {'1', 4, 0},
    {'e', 0, 100},
    {'2', 3, 0},
    {'s', 0, 100},
    {'1', 2, 0},
    {'3', 2, 0},
    {'e', 0, 0},
}};

// Events the rule must see at the least.
constexpr std::size_t least_events = 10;

}  // namespace

run_end drive_alternation(check_run* run, const check_rule&, rule_result* result)
{
    int period_ms = check_periods_ms[0];
    double waited_s = 0;
    const bool fresh = run->options->fresh;
    for (const alternation_step& step : alternation_steps) {
        timed_byte reply;
        const run_end answered = command(run, step.command, &reply);
        if (answered != run_end::done) {
            judge_alternation(run->events.data(), run->event_count, least_events, fresh, result);
            return answered;
        }
        if (step.command >= command_blink_first && step.command <= command_blink_last) {
            period_ms = period_of(step.command);
        }
        const run_end seen = events(run, step.events, period_ms);
        if (seen != run_end::done) {
            judge_alternation(run->events.data(), run->event_count, least_events, fresh, result);
            return seen;
        }
        const run_end quiet = watch(run, monotonic_us() + step.quiet_ms * ms_us);
        if (quiet != run_end::done) {
            return quiet;
        }
        waited_s += (step.events * period_ms + step.quiet_ms) / 1000.0;
    }
    judge_alternation(run->events.data(), run->event_count, least_events, fresh, result);
    result->protocol_seconds = waited_s;
    return run_end::done;
}
