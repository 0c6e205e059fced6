// latency: the answers to 'h', one at a time, each sent at another point of the board's pass.
#include "check_rules.h"
#include "check_run.h"

#include "monotonic_clock.h"

run_end drive_latency(check_run* run, const check_rule&, rule_result* result)
{
    std::array<long long, latency_answers> samples{};
    std::size_t n = 0;
    long long last_reply_us = monotonic_us();
    run_end end = run_end::done;
    for (std::size_t k = 0; k < latency_answers; ++k) {
        // Each 'h' at another point of the board's pass, spread evenly over two passes from the
        // last answer in tenths of a millisecond (73 and 200 share no factor): the answer then
        // waits half a pass on average, the fastest ones next to nothing, which leaves the road's
        // own share, and a board that reads only every second pass shows its whole wait.
        static_assert(latency_answers == 200);
        const long long offset_us = static_cast<long long>((k * 73) % latency_answers) * pass_us / 100 + pass_us / 200;
        const run_end paused = watch(run, last_reply_us + offset_us);
        if (paused != run_end::done) {
            return paused;
        }
        const long long sent_us = monotonic_us();
        timed_byte reply;
        end = command(run, command_hello, &reply);
        if (end != run_end::done) {
            break;
        }
        samples[n++] = reply.at_us - sent_us;
        last_reply_us = reply.at_us;
    }
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    // In the order they came, before the verdict sorts them.
    trace_set_samples(run->trace, run->rule_index, samples.data(), n);
    judge_latency(samples.data(), n, latency_answers, run->options->tolerance_percent, result);
    result->protocol_seconds = static_cast<double>(latency_answers * pass_us) / 1e6;
    return end;
}
