// bye: 'b' is answered 'b', then the simulator ends, or a board stops blinking and answers on.
#include "check_rules.h"
#include "check_run.h"

#include "monotonic_clock.h"

namespace {

// What came after the reply to 'b': six periods of blinking watched, time for the simulator to
// end and for a board to show that it stopped; then, from a board that did not end, the answer to
// the next command. Stopped, or done.
run_end after_bye(check_run* run, bye_record* bye)
{
    const std::size_t from = run->total_events;
    const run_end watched = watch(run, monotonic_us() + ms_us * 6 * check_periods_ms[0]);
    if (watched == run_end::stopped) {
        return watched;
    }
    bye->ended = watched == run_end::ended;
    run->ended = bye->ended;
    bye->events_after = static_cast<int>(run->total_events - from);
    if (bye->ended) {
        return run_end::done;
    }
    timed_byte reply;
    const run_end next = command(run, command_hello, &reply);
    if (next == run_end::stopped) {
        return next;
    }
    bye->ended = next == run_end::ended;
    run->ended = bye->ended;
    if (next == run_end::done) {
        bye->answer = reply.byte;
    }
    return run_end::done;
}

}  // namespace

run_end drive_bye(check_run* run, const check_rule&, rule_result* result)
{
    bye_record bye;
    timed_byte reply;
    run_end end = command(run, '1', &reply);
    if (end == run_end::done) {
        end = events(run, 1, check_periods_ms[0]);
    }
    if (end != run_end::done) {
        return end;
    }
    if (!send(run, command_bye)) {
        return run_end::ended;
    }
    const read_outcome answered = next_of(run, received_kind::reply, monotonic_us() + reply_wait_us, &reply);
    if (answered == read_outcome::stopped) {
        return run_end::stopped;
    }
    if (answered == read_outcome::byte) {
        bye.reply = reply.byte;
        if (after_bye(run, &bye) == run_end::stopped) {
            return run_end::stopped;
        }
    }
    judge_bye(bye, result);
    result->protocol_seconds = 6 * check_periods_ms[0] / 1000.0;
    return answered == read_outcome::timeout ? run_end::waited_out : run_end::done;
}
