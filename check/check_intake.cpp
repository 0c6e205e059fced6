// The intake of the board's bytes: each one logged on the trace as it comes and filed by its kind,
// whatever the rule that waits for it wants of it.
#include "check_run.h"

#include "monotonic_clock.h"

namespace {

// An LED event in the run's list; the same one twice in a row is a fault where it came: sent
// twice when it comes again within one and a half of the periods last commanded, as the period
// rules judge it, and otherwise the other one missed between them.
void file_event(check_run* run, const timed_byte& got)
{
    trace_add_byte(run->trace, got.at_us, trace_way::event, got.byte);
    if (run->total_events > 0 && run->last_event.byte == got.byte) {
        const bool soon =
            run->blink_period_ms == 0 || 2 * (got.at_us - run->last_event.at_us) < 3 * ms_us * run->blink_period_ms;
        const auto other = static_cast<unsigned char>(got.byte == event_led_on ? event_led_off : event_led_on);
        trace_add_fault(run->trace, got.at_us, soon ? trace_fault_kind::doubled_event : trace_fault_kind::missed_event,
                        soon ? got.byte : other);
    }
    if (run->event_count < run->events.size()) {
        run->events[run->event_count++] = got;
    }
    ++run->total_events;
    run->last_event = got;
}

void file_stray(check_run* run, const timed_byte& got)
{
    trace_add_byte(run->trace, got.at_us, trace_way::stray, got.byte);
    trace_add_fault(run->trace, got.at_us, trace_fault_kind::stray_byte, got.byte);
    if (run->stray_count++ == 0) {
        run->first_stray = got.byte;
    }
}

// A reply against the replies owed, while the long run counts them.
void file_reply(check_run* run, const timed_byte& got)
{
    if (!run->counting_replies) {
        return;
    }
    if (run->owed_replies == 0) {
        trace_add_fault(run->trace, got.at_us, trace_fault_kind::extra_reply, got.byte);
    } else {
        --run->owed_replies;
    }
}

// The next byte whose kind `wanted` takes; the others on the way are logged and passed over.
template <typename Wanted>
read_outcome next_where(check_run* run, long long deadline_us, timed_byte* got, Wanted wanted)
{
    const long long from = monotonic_us();
    for (;;) {
        const read_outcome outcome = take(run, deadline_us, got);
        if (outcome != read_outcome::byte) {
            if (outcome == read_outcome::timeout) {
                run->last_wait_us = monotonic_us() - from;
            }
            return outcome;
        }
        if (wanted(kind_of(got->byte))) {
            return outcome;
        }
    }
}

}  // namespace

read_outcome take(check_run* run, long long deadline_us, timed_byte* got)
{
    draw_progress(&run->progress);
    const long long from = monotonic_us();
    const read_outcome outcome = read_board(run->line, deadline_us, &got->byte, &got->at_us);
    if (outcome == read_outcome::timeout) {
        run->last_wait_us = monotonic_us() - from;
    }
    if (outcome != read_outcome::byte) {
        return outcome;
    }
    ++run->received;
    switch (kind_of(got->byte)) {
    case received_kind::event:
        file_event(run, *got);
        break;
    case received_kind::stray:
        file_stray(run, *got);
        break;
    case received_kind::reply:
        trace_add_byte(run->trace, got->at_us, trace_way::reply, got->byte);
        file_reply(run, *got);
        break;
    }
    return outcome;
}

read_outcome next_of(check_run* run, received_kind kind, long long deadline_us, timed_byte* got)
{
    return next_where(run, deadline_us, got, [kind](received_kind k) { return k == kind; });
}

read_outcome next_answer(check_run* run, long long deadline_us, timed_byte* got)
{
    return next_where(run, deadline_us, got, [](received_kind k) { return k != received_kind::event; });
}

run_end watch(check_run* run, long long until_us)
{
    for (;;) {
        timed_byte got;
        const read_outcome outcome = take(run, until_us, &got);
        if (outcome == read_outcome::timeout) {
            return run_end::done;
        }
        if (outcome != read_outcome::byte) {
            return outcome == read_outcome::ended ? run_end::ended : run_end::stopped;
        }
    }
}

run_end end_of(read_outcome outcome)
{
    switch (outcome) {
    case read_outcome::byte:
        return run_end::done;
    case read_outcome::timeout:
        return run_end::waited_out;
    case read_outcome::ended:
        return run_end::ended;
    case read_outcome::stopped:
        break;
    }
    return run_end::stopped;
}

byte_flow flow_of(const check_run& run)
{
    return byte_flow{run.received, run.commands, monotonic_us() - run.started_us};
}
