#include "check_contact.h"

#include "monotonic_clock.h"

#include <algorithm>

bool still_answers(check_run* run)
{
    if (!send(run, command_hello)) {
        return false;
    }
    const long long deadline = monotonic_us() + reply_wait_us;
    timed_byte reply;
    while (next_of(run, received_kind::reply, deadline, &reply) == read_outcome::byte) {
        if (reply.byte == static_cast<unsigned char>(reply_hello)) {
            return watch(run, monotonic_us() + 5 * pass_us) == run_end::done;
        }
    }
    return false;
}

// A board that has just started may lose what comes before it listens (a firmware before its
// serial port is set up): hence an 'h' again and again.
read_outcome first_contact(check_run* run)
{
    const long long deadline = monotonic_us() + board_wait_ms * ms_us;
    bool answered = false;
    while (!answered && monotonic_us() < deadline) {
        if (!send(run, command_hello)) {
            return read_outcome::ended;
        }
        timed_byte reply;
        const read_outcome outcome =
            next_of(run, received_kind::reply, std::min(monotonic_us() + 250 * ms_us, deadline), &reply);
        if (outcome == read_outcome::stopped || outcome == read_outcome::ended) {
            return outcome;
        }
        answered = outcome == read_outcome::byte;
    }
    if (!answered) {
        return read_outcome::timeout;
    }
    // Until a sixth of a second passes without a byte, a second at most.
    const long long quiet_bound = monotonic_us() + reply_wait_us;
    for (;;) {
        timed_byte got;
        const read_outcome outcome = take(run, std::min(monotonic_us() + 150 * ms_us, quiet_bound), &got);
        if (outcome != read_outcome::byte) {
            return outcome == read_outcome::timeout ? read_outcome::byte : outcome;
        }
    }
}

void leave_as_started(check_run* run)
{
    timed_byte reply;
    if (command(run, command_stop_e, &reply) != run_end::done) {
        return;
    }
    if (run->total_events == 0 || run->last_event.byte != static_cast<unsigned char>(event_led_off)) {
        return;
    }
    // One more event, an 'x', at the shortest period, and the stop right after it.
    if (command(run, command_blink_first, &reply) == run_end::done &&
        events(run, 1, check_periods_ms[0]) == run_end::done) {
        command(run, command_stop_e, &reply);
    }
}
