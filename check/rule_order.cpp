// order: commands written at once are answered in order, one per pass.
#include "check_rules.h"
#include "check_run.h"

#include "monotonic_clock.h"

namespace {

// Nine commands whose replies differ from their neighbours', so that a swap shows.
constexpr std::array<unsigned char, 9> order_commands{'h', '3', '?', 'h', 'e', '?', 'h', 's', '?'};

}  // namespace

run_end drive_order(check_run* run, const check_rule&, rule_result* result)
{
    // Nothing is read until all nine are written, so they queue up and the board has to keep their
    // order itself.
    for (const unsigned char c : order_commands) {
        if (!send(run, c)) {
            return run_end::ended;
        }
    }
    std::array<timed_byte, order_commands.size()> replies{};
    std::size_t got = 0;
    // One deadline for the whole batch, not renewed by a reply: the usual wait plus 27 passes,
    // three for each of the nine commands.
    const long long deadline =
        monotonic_us() + reply_wait_us + static_cast<long long>(order_commands.size()) * 3 * pass_us;
    run_end end = run_end::done;
    while (got < replies.size()) {
        const read_outcome outcome = next_of(run, received_kind::reply, deadline, &replies[got]);
        if (outcome == read_outcome::timeout) {
            mark_missing_reply(run, order_commands.back());
        }
        if (outcome != read_outcome::byte) {
            end = end_of(outcome);
            break;
        }
        // Counts only a slot that was filled: if the wait runs out after six replies, got stays 6
        // and the verdict reads just those.
        ++got;
    }
    // A timeout passes this test, so a short batch is still judged; an ended or stopped run leaves
    // without a verdict.
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    judge_order(order_commands.data(), order_commands.size(), replies.data(), got, run->options->tolerance_percent,
                result);
    result->protocol_seconds = static_cast<double>(order_commands.size() * pass_us) / 1e6;
    return end;
}
