// The commands a rule gives the board, and the waits for what each one owes.
#include "check_run.h"

#include "monotonic_clock.h"
#include "signal_name.h"

#include <cstdio>

bool send(check_run* run, unsigned char byte)
{
    // The command is traced and counted before it is written, so a byte whose write fails still
    // stands in the trace and in `commands`.
    trace_add_byte(run->trace, monotonic_us(), trace_way::command, byte);
    ++run->commands;
    if (byte >= command_blink_first && byte <= command_blink_last) {
        run->blink_period_ms = check_periods_ms[byte - command_blink_first];
    }
    run->owed_replies += run->counting_replies ? 1 : 0;
    return write_board(run->line, byte);
}

void mark_missing_reply(check_run* run, unsigned char command)
{
    trace_add_fault(run->trace, monotonic_us(), trace_fault_kind::missing_reply, command);
}

run_end command(check_run* run, unsigned char byte, timed_byte* reply)
{
    if (!send(run, byte)) {
        return run_end::ended;
    }
    // The wait starts once the write has returned. Only a timeout is marked as a missing reply:
    // after an end or a stop signal the board cannot be blamed for its silence.
    const read_outcome outcome = next_of(run, received_kind::reply, monotonic_us() + reply_wait_us, reply);
    if (outcome == read_outcome::timeout) {
        mark_missing_reply(run, byte);
    }
    return end_of(outcome);
}

run_end events(check_run* run, int count, int period_ms, timed_byte* into, std::size_t* taken)
{
    for (int i = 0; i < count; ++i) {
        timed_byte got;
        // Each event has a deadline of its own, two periods and the reply wait from now: for 50
        // ms, 100 ms plus reply_wait_us. On an early return `*taken` still counts the events
        // stored before.
        const read_outcome outcome =
            next_of(run, received_kind::event, monotonic_us() + ms_us * 2 * period_ms + reply_wait_us, &got);
        if (outcome != read_outcome::byte) {
            return end_of(outcome);
        }
        if (into != nullptr) {
            into[(*taken)++] = got;
        }
    }
    return run_end::done;
}

int period_of(unsigned char command)
{
    // The command must be a blink command: the index is not checked here.
    return check_periods_ms[command - command_blink_first];
}

void cut_by_signal(check_run* run, int signal_number)
{
    snprintf(run->cut, sizeof run->cut, "not run: stopped by %s", signal_name(signal_number).text);
}
