#include "check_session.h"

#include "check_progress.h"
#include "check_protocol.h"
#include "check_report.h"
#include "check_stats.h"
#include "check_verdicts.h"
#include "monotonic_clock.h"
#include "signal_name.h"
#include "stop_signals.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <string.h>
#include <unistd.h>

namespace {

enum class rule_kind { bytes, order, latency, alternation, period, stop, bye, stray };

struct rule_plan {
    const char* name;
    rule_kind kind;
    bool quick;              // run by --quick too
    int period_index;        // a period rule's '1' to '5', from 0
    int intervals;           // a period rule's intervals in a full run
    int quick_intervals;     // and in a quick one
    double nominal_seconds;  // about how long it takes, for the progress line (periods: nominal_seconds())
};

constexpr std::array<rule_plan, rules_max> plans{{
    {"bytes", rule_kind::bytes, true, 0, 0, 0, 3.0},
    {"order", rule_kind::order, true, 0, 0, 0, 0.2},
    {"latency", rule_kind::latency, false, 0, 0, 0, 3.2},
    {"alternation", rule_kind::alternation, true, 0, 0, 0, 1.6},
    {"period-1", rule_kind::period, true, 0, 60, 30, 0},
    {"period-2", rule_kind::period, false, 1, 40, 0, 0},
    {"period-3", rule_kind::period, true, 2, 25, 10, 0},
    {"period-4", rule_kind::period, false, 3, 16, 0, 0},
    {"period-5", rule_kind::period, false, 4, 10, 0, 0},
    {"stop", rule_kind::stop, false, 0, 0, 0, 1.5},
    {"bye", rule_kind::bye, false, 0, 0, 0, 0.5},
    {"stray", rule_kind::stray, true, 0, 0, 0, 0},
}};

bool selected(const rule_plan& plan, const check_options& options)
{
    return plan.quick || !options.quick;
}

// About how long a rule takes: a period rule as long as its events (and the first one) need.
double nominal_seconds(const rule_plan& plan, const check_options& options)
{
    if (plan.kind != rule_kind::period) {
        return plan.nominal_seconds;
    }
    const int intervals = options.quick ? plan.quick_intervals : plan.intervals;
    return (intervals + 2) * check_periods_ms[plan.period_index] / 1000.0;
}

constexpr long long ms_us = 1000;
constexpr long long pass_us = check_pass_ms * ms_us;
// The bound of a wait for one reply: a hundred passes, far beyond any board's answer.
constexpr long long reply_wait_us = 1000 * ms_us;

struct session {
    board_line* line = nullptr;
    const check_options* options = nullptr;
    check_trace* trace = nullptr;
    std::size_t rule_index = 0;             // the running rule's place in the results, for its samples
    std::array<timed_byte, 8192> events{};  // every LED event since the first contact
    std::size_t event_count = 0;
    std::size_t received = 0;
    std::size_t commands = 0;  // command bytes written
    long long started_us = 0;  // the first command's time
    std::size_t stray_count = 0;
    unsigned char first_stray = 0;
    long long last_wait_us = 0;  // how long the last wait that ran out waited
    bool ended = false;          // the board ended in order (the simulator after 'b')
    // The progress line, on a terminal.
    bool show_progress = false;
    const char* rule = "";
    long long rule_start_us = 0;
    double rule_nominal_s = 0;
    double after_s = 0;  // the nominal time of the rules after this one
    long long drawn_us = 0;
};

enum class run_end { done, waited_out, ended, stopped };

void draw_progress(session* s)
{
    if (!s->show_progress) {
        return;
    }
    const long long now = monotonic_us();
    if (now - s->drawn_us < 200 * ms_us) {
        return;
    }
    s->drawn_us = now;
    const double elapsed = static_cast<double>(now - s->rule_start_us) / 1e6;
    const double share = s->rule_nominal_s > 0 ? std::min(elapsed / s->rule_nominal_s, 0.99) : 0.99;
    char text[160];
    const int length =
        format_progress(text, sizeof text, s->rule, share, std::max(s->rule_nominal_s - elapsed, 0.0) + s->after_s);
    if (length > 0) {
        const ssize_t ignored = write(STDERR_FILENO, text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
        (void)ignored;
    }
}

void clear_progress(const session* s)
{
    if (s->show_progress) {
        const ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
        (void)ignored;
    }
}

// One byte from the board, logged: an event in the session's list, a stray byte counted.
read_outcome take(session* s, long long deadline_us, timed_byte* got)
{
    draw_progress(s);
    const long long from = monotonic_us();
    const read_outcome outcome = read_board(s->line, deadline_us, &got->byte, &got->at_us);
    if (outcome == read_outcome::timeout) {
        s->last_wait_us = monotonic_us() - from;
    }
    if (outcome != read_outcome::byte) {
        return outcome;
    }
    ++s->received;
    switch (kind_of(got->byte)) {
    case received_kind::event:
        trace_add_byte(s->trace, got->at_us, trace_way::event, got->byte);
        if (s->event_count > 0 && s->events[s->event_count - 1].byte == got->byte) {
            trace_add_fault(s->trace, got->at_us, trace_fault_kind::doubled_event, got->byte);
        }
        if (s->event_count < s->events.size()) {
            s->events[s->event_count++] = *got;
        }
        break;
    case received_kind::stray:
        trace_add_byte(s->trace, got->at_us, trace_way::stray, got->byte);
        trace_add_fault(s->trace, got->at_us, trace_fault_kind::stray_byte, got->byte);
        if (s->stray_count++ == 0) {
            s->first_stray = got->byte;
        }
        break;
    case received_kind::reply:
        trace_add_byte(s->trace, got->at_us, trace_way::reply, got->byte);
        break;
    }
    return outcome;
}

// The next byte whose kind `wanted` takes; the others on the way are logged and passed over.
template <typename Wanted>
read_outcome next_where(session* s, long long deadline_us, timed_byte* got, Wanted wanted)
{
    const long long from = monotonic_us();
    for (;;) {
        const read_outcome outcome = take(s, deadline_us, got);
        if (outcome != read_outcome::byte) {
            if (outcome == read_outcome::timeout) {
                s->last_wait_us = monotonic_us() - from;
            }
            return outcome;
        }
        if (wanted(kind_of(got->byte))) {
            return outcome;
        }
    }
}

// The next byte of `kind`.
read_outcome next_of(session* s, received_kind kind, long long deadline_us, timed_byte* got)
{
    return next_where(s, deadline_us, got, [kind](received_kind k) { return k == kind; });
}

// The next byte that is not an LED event: a reply, or a stray byte in its place.
read_outcome next_answer(session* s, long long deadline_us, timed_byte* got)
{
    return next_where(s, deadline_us, got, [](received_kind k) { return k != received_kind::event; });
}

// Takes and logs whatever comes until `until_us`.
run_end watch(session* s, long long until_us)
{
    for (;;) {
        timed_byte got;
        const read_outcome outcome = take(s, until_us, &got);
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

bool send(session* s, unsigned char byte)
{
    trace_add_byte(s->trace, monotonic_us(), trace_way::command, byte);
    ++s->commands;
    return write_board(s->line, byte);
}

byte_flow flow_of(const session& s)
{
    return byte_flow{s.received, s.commands, monotonic_us() - s.started_us};
}

// A wait for the reply to `command` (the last one sent before it) that ran out, on the time line.
void mark_missing_reply(session* s, unsigned char command)
{
    trace_add_fault(s->trace, monotonic_us(), trace_fault_kind::missing_reply, command);
}

// One command and its reply.
run_end command(session* s, unsigned char byte, timed_byte* reply)
{
    if (!send(s, byte)) {
        return run_end::ended;
    }
    const read_outcome outcome = next_of(s, received_kind::reply, monotonic_us() + reply_wait_us, reply);
    if (outcome == read_outcome::timeout) {
        mark_missing_reply(s, byte);
    }
    return end_of(outcome);
}

// `count` LED events, each within two periods of `period_ms` and a second.
run_end events(session* s, int count, int period_ms, timed_byte* into = nullptr, std::size_t* taken = nullptr)
{
    for (int i = 0; i < count; ++i) {
        timed_byte got;
        const read_outcome outcome =
            next_of(s, received_kind::event, monotonic_us() + ms_us * 2 * period_ms + reply_wait_us, &got);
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
    return check_periods_ms[command - command_blink_first];
}

run_end run_bytes(session* s, rule_result* result)
{
    int reply_to[256];
    std::array<unsigned char, 256> values{};
    std::size_t count = 0;
    for (int value = 0; value < 256; ++value) {
        reply_to[value] = value == command_bye ? reply_not_sent : reply_none;
        if (value != command_bye) {
            values[count++] = static_cast<unsigned char>(value);
        }
    }
    // Eight at a time: they wait in the pipe, or in a board's receive queue, and the board takes
    // one per pass, so that the batch also shows a board that drops what comes faster.
    constexpr std::size_t batch = 8;
    run_end end = run_end::done;
    for (std::size_t start = 0; start < count; start += batch) {
        const std::size_t n = std::min(batch, count - start);
        for (std::size_t i = 0; i < n; ++i) {
            if (!send(s, values[start + i])) {
                return run_end::ended;
            }
        }
        const long long deadline = monotonic_us() + reply_wait_us + static_cast<long long>(n) * 3 * pass_us;
        // Everything but the events, until each command has its reply: a byte that came in the
        // place of one is said as it came.
        std::array<unsigned char, 8 * batch> came{};
        std::size_t came_count = 0;
        std::size_t replies = 0;
        while (replies < n && came_count < came.size()) {
            timed_byte answer;
            const read_outcome outcome = next_answer(s, deadline, &answer);
            if (outcome == read_outcome::timeout) {
                mark_missing_reply(s, values[start + n - 1]);
                end = run_end::waited_out;
                break;
            }
            if (outcome != read_outcome::byte) {
                return end_of(outcome);
            }
            came[came_count++] = answer.byte;
            replies += kind_of(answer.byte) == received_kind::reply ? 1 : 0;
        }
        std::array<int, batch> answer_to{};
        assign_batch_answers(came.data(), came_count, n, answer_to.data());
        for (std::size_t i = 0; i < n; ++i) {
            reply_to[values[start + i]] = answer_to[i];
        }
        if (came_count == 0) {
            judge_bytes(reply_to, 0, result);
            set_outcome(result, verdict::fail, "no reply to the bytes 0x%02X to 0x%02X", values[start],
                        values[start + n - 1]);
            return run_end::waited_out;
        }
    }
    // A reply beyond one per byte comes within a few passes of the last one.
    int extra = 0;
    const long long deadline = monotonic_us() + 5 * pass_us;
    timed_byte reply;
    read_outcome outcome;
    while ((outcome = next_of(s, received_kind::reply, deadline, &reply)) == read_outcome::byte) {
        ++extra;
    }
    if (outcome == read_outcome::ended || outcome == read_outcome::stopped) {
        return end_of(outcome);
    }
    judge_bytes(reply_to, extra, result);
    result->protocol_seconds = static_cast<double>(count * pass_us) / 1e6;
    return end;
}

// Nine commands whose replies differ from their neighbours', so that a swap shows.
constexpr std::array<unsigned char, 9> order_commands{'h', '3', '?', 'h', 'e', '?', 'h', 's', '?'};

run_end run_order(session* s, rule_result* result)
{
    for (const unsigned char c : order_commands) {
        if (!send(s, c)) {
            return run_end::ended;
        }
    }
    std::array<timed_byte, order_commands.size()> replies{};
    std::size_t got = 0;
    const long long deadline =
        monotonic_us() + reply_wait_us + static_cast<long long>(order_commands.size()) * 3 * pass_us;
    run_end end = run_end::done;
    while (got < replies.size()) {
        const read_outcome outcome = next_of(s, received_kind::reply, deadline, &replies[got]);
        if (outcome == read_outcome::timeout) {
            mark_missing_reply(s, order_commands.back());
        }
        if (outcome != read_outcome::byte) {
            end = end_of(outcome);
            break;
        }
        ++got;
    }
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    judge_order(order_commands.data(), order_commands.size(), replies.data(), got, s->options->tolerance_percent,
                result);
    result->protocol_seconds = static_cast<double>(order_commands.size() * pass_us) / 1e6;
    return end;
}

constexpr std::size_t latency_answers = 200;

run_end run_latency(session* s, rule_result* result)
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
        const run_end paused = watch(s, last_reply_us + offset_us);
        if (paused != run_end::done) {
            return paused;
        }
        const long long sent_us = monotonic_us();
        timed_byte reply;
        end = command(s, command_hello, &reply);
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
    trace_set_samples(s->trace, s->rule_index, samples.data(), n);
    judge_latency(samples.data(), n, latency_answers, s->options->tolerance_percent, result);
    result->protocol_seconds = static_cast<double>(latency_answers * pass_us) / 1e6;
    return end;
}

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

run_end run_alternation(session* s, rule_result* result)
{
    int period_ms = check_periods_ms[0];
    double waited_s = 0;
    for (const alternation_step& step : alternation_steps) {
        timed_byte reply;
        const run_end answered = command(s, step.command, &reply);
        if (answered != run_end::done) {
            judge_alternation(s->events.data(), s->event_count, 10, s->options->fresh, result);
            return answered;
        }
        if (step.command >= command_blink_first && step.command <= command_blink_last) {
            period_ms = period_of(step.command);
        }
        const run_end seen = events(s, step.events, period_ms);
        if (seen != run_end::done) {
            judge_alternation(s->events.data(), s->event_count, 10, s->options->fresh, result);
            return seen;
        }
        const run_end quiet = watch(s, monotonic_us() + step.quiet_ms * ms_us);
        if (quiet != run_end::done) {
            return quiet;
        }
        waited_s += (step.events * period_ms + step.quiet_ms) / 1000.0;
    }
    judge_alternation(s->events.data(), s->event_count, 10, s->options->fresh, result);
    result->protocol_seconds = waited_s;
    return run_end::done;
}

run_end run_period(session* s, const rule_plan& plan, rule_result* result)
{
    const auto digit = static_cast<unsigned char>(command_blink_first + plan.period_index);
    const int period_ms = period_of(digit);
    const int intervals = s->options->quick ? plan.quick_intervals : plan.intervals;
    static std::array<timed_byte, period_events_max> seen;
    std::size_t n = 0;
    timed_byte reply;
    run_end end = command(s, digit, &reply);
    if (end == run_end::done) {
        // From the first event on: the first comes when the running count reaches the new period.
        end = events(s, intervals + 1, period_ms, seen.data(), &n);
    }
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    std::array<long long, period_events_max> times{};
    std::array<long long, period_events_max> gaps_us{};
    for (std::size_t i = 0; i < n; ++i) {
        times[i] = seen[i].at_us;
    }
    trace_set_samples(s->trace, s->rule_index, gaps_us.data(), intervals_of(times.data(), n, gaps_us.data()));
    judge_period(period_ms, seen.data(), n, static_cast<std::size_t>(intervals), s->options->tolerance_percent, result);
    result->protocol_seconds = static_cast<double>(n) * period_ms / 1000.0;
    return end;
}

run_end run_stop(session* s, rule_result* result)
{
    constexpr int period_ms = check_periods_ms[1];
    constexpr std::array<unsigned char, 2> stops{command_stop_e, command_stop_s};
    std::array<stop_record, stops.size()> records{};
    run_end end = run_end::done;
    for (std::size_t i = 0; i < stops.size() && end == run_end::done; ++i) {
        timed_byte reply;
        end = command(s, '2', &reply);
        if (end == run_end::done) {
            end = events(s, 2, period_ms);
        }
        if (end != run_end::done) {
            break;
        }
        records[i].command = stops[i];
        end = command(s, stops[i], &reply);
        if (end != run_end::done) {
            break;
        }
        records[i].reply = reply.byte;
        // Two periods and a few passes, from the reply on: an event the pass of the reply still
        // sent comes before it.
        const std::size_t from = s->event_count;
        end = watch(s, reply.at_us + ms_us * 2 * period_ms + 3 * pass_us);
        records[i].events_after = static_cast<int>(s->event_count - from);
        records[i].watched_us = monotonic_us() - reply.at_us;
    }
    if (end == run_end::ended || end == run_end::stopped) {
        return end;
    }
    judge_stop(records.data(), records.size(), period_ms, result);
    result->protocol_seconds = static_cast<double>(stops.size()) * 4 * period_ms / 1000.0;
    return end;
}

run_end run_bye(session* s, rule_result* result)
{
    bye_record bye;
    timed_byte reply;
    run_end end = command(s, '1', &reply);
    if (end == run_end::done) {
        end = events(s, 1, check_periods_ms[0]);
    }
    if (end != run_end::done) {
        return end;
    }
    if (!send(s, command_bye)) {
        return run_end::ended;
    }
    const read_outcome answered = next_of(s, received_kind::reply, monotonic_us() + reply_wait_us, &reply);
    if (answered == read_outcome::stopped) {
        return run_end::stopped;
    }
    if (answered == read_outcome::byte) {
        bye.reply = reply.byte;
        // Six periods of blinking: time for the simulator to end, and for a board to show that
        // it stopped.
        const std::size_t from = s->event_count;
        const run_end watched = watch(s, monotonic_us() + ms_us * 6 * check_periods_ms[0]);
        if (watched == run_end::stopped) {
            return watched;
        }
        bye.ended = watched == run_end::ended;
        s->ended = bye.ended;
        bye.events_after = static_cast<int>(s->event_count - from);
        if (!bye.ended) {
            const run_end next = command(s, command_hello, &reply);
            if (next == run_end::stopped) {
                return next;
            }
            bye.ended = next == run_end::ended;
            s->ended = bye.ended;
            if (next == run_end::done) {
                bye.answer = reply.byte;
            }
        }
    }
    judge_bye(bye, result);
    result->protocol_seconds = 6 * check_periods_ms[0] / 1000.0;
    return answered == read_outcome::timeout ? run_end::waited_out : run_end::done;
}

run_end run_rule(session* s, const rule_plan& plan, rule_result* result)
{
    switch (plan.kind) {
    case rule_kind::bytes:
        return run_bytes(s, result);
    case rule_kind::order:
        return run_order(s, result);
    case rule_kind::latency:
        return run_latency(s, result);
    case rule_kind::alternation:
        return run_alternation(s, result);
    case rule_kind::period:
        return run_period(s, plan, result);
    case rule_kind::stop:
        return run_stop(s, result);
    case rule_kind::bye:
        return run_bye(s, result);
    case rule_kind::stray:
        break;
    }
    return run_end::done;
}

// Whether the board still answers, after a wait that ran out: an 'h', answered within a second.
// What comes late of the rule before is passed over, and what follows the answer waited out.
bool still_answers(session* s)
{
    if (!send(s, command_hello)) {
        return false;
    }
    const long long deadline = monotonic_us() + reply_wait_us;
    timed_byte reply;
    while (next_of(s, received_kind::reply, deadline, &reply) == read_outcome::byte) {
        if (reply.byte == static_cast<unsigned char>(reply_hello)) {
            return watch(s, monotonic_us() + 5 * pass_us) == run_end::done;
        }
    }
    return false;
}

// The first contact: 'h' every quarter of a second until a reply comes, within board_wait_ms. A
// board that has just started may lose what comes before it listens (a firmware before its
// serial port is set up). Then whatever it still says to them is waited out.
read_outcome first_contact(session* s)
{
    const long long deadline = monotonic_us() + board_wait_ms * ms_us;
    bool answered = false;
    while (!answered && monotonic_us() < deadline) {
        if (!send(s, command_hello)) {
            return read_outcome::ended;
        }
        timed_byte reply;
        const read_outcome outcome =
            next_of(s, received_kind::reply, std::min(monotonic_us() + 250 * ms_us, deadline), &reply);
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
        const read_outcome outcome = take(s, std::min(monotonic_us() + 150 * ms_us, quiet_bound), &got);
        if (outcome != read_outcome::byte) {
            return outcome == read_outcome::timeout ? read_outcome::byte : outcome;
        }
    }
}

// Not a rule: the board left not blinking, its next event an 'o', as after its start, so that the
// next check (and the alternation rule in it) finds it as the first one did. Nothing of it is
// judged; a board that does not go along is left as it is.
void leave_as_started(session* s)
{
    timed_byte reply;
    if (command(s, command_stop_e, &reply) != run_end::done) {
        return;
    }
    if (s->event_count == 0 || s->events[s->event_count - 1].byte != static_cast<unsigned char>(event_led_off)) {
        return;
    }
    // One more event, an 'x', at the shortest period, and the stop right after it.
    if (command(s, command_blink_first, &reply) == run_end::done &&
        events(s, 1, check_periods_ms[0]) == run_end::done) {
        command(s, command_stop_e, &reply);
    }
}

void append_detail(rule_result* result, const char* format, const char* what, double value)
{
    const std::size_t used = strlen(result->detail);
    snprintf(result->detail + used, sizeof result->detail - used, format, what, value);
}

// "not run: stopped by SIGINT", named as every report names a signal.
void say_stopped(char* text, std::size_t size, int signal_number)
{
    snprintf(text, size, "not run: stopped by %s", signal_name(signal_number).text);
}

}  // namespace

std::size_t plan_rules(const check_options& options, rule_result* results)
{
    std::size_t count = 0;
    for (const rule_plan& plan : plans) {
        if (selected(plan, options)) {
            results[count] = rule_result{};
            results[count].name = plan.name;
            results[count].samples = plan.kind == rule_kind::period    ? sample_kind::intervals
                                     : plan.kind == rule_kind::latency ? sample_kind::answers
                                                                       : sample_kind::none;
            set_outcome(&results[count], verdict::not_run, "not run");
            ++count;
        }
    }
    return count;
}

check_end run_check(board_line* line, const check_options& options, rule_result* results, std::size_t count,
                    check_trace* trace)
{
    static session s;
    s = session{};
    s.line = line;
    s.options = &options;
    s.trace = trace;
    trace->start_us = monotonic_us();
    s.show_progress = isatty(STDERR_FILENO) != 0;

    double after_s = 0;
    for (const rule_plan& plan : plans) {
        after_s += selected(plan, options) ? nominal_seconds(plan, options) : 0;
    }
    char cut[160] = "";
    s.rule = "first answer";
    s.after_s = after_s;
    s.rule_start_us = monotonic_us();
    s.rule_nominal_s = 0.1;
    s.started_us = monotonic_us();
    const read_outcome contact = first_contact(&s);
    if (contact == read_outcome::timeout || contact == read_outcome::ended) {
        clear_progress(&s);
        return check_end::no_answer;
    }
    if (contact == read_outcome::stopped) {
        say_stopped(cut, sizeof cut, stop_signal_received());
    }
    std::size_t index = 0;
    for (const rule_plan& plan : plans) {
        if (!selected(plan, options) || index >= count) {
            continue;
        }
        s.rule_index = index;
        rule_result* const result = &results[index++];
        const double nominal_s = nominal_seconds(plan, options);
        after_s -= nominal_s;
        if (plan.kind == rule_kind::stray) {
            judge_stray(s.received, s.stray_count, s.first_stray, cut[0] == '\0', result);
            // A flood fails it too: bytes the board should not have sent, though each is an event.
            judge_flood(flow_of(s), result);
            continue;
        }
        if (cut[0] != '\0') {
            set_outcome(result, verdict::not_run, "%s", cut);
            continue;
        }
        s.rule = plan.name;
        s.rule_start_us = monotonic_us();
        s.rule_nominal_s = nominal_s;
        s.after_s = after_s;
        s.drawn_us = 0;
        const run_end end = run_rule(&s, plan, result);
        const long long rule_end_us = monotonic_us();
        result->seconds = static_cast<double>(rule_end_us - s.rule_start_us) / 1e6;
        if (s.rule_index < trace->spans.size()) {
            trace->spans[s.rule_index] = trace_span{s.rule_start_us - trace->start_us, rule_end_us - trace->start_us};
        }
        switch (end) {
        case run_end::done:
            break;
        case run_end::waited_out:
            if (result->outcome != verdict::fail) {
                set_outcome(result, verdict::fail, "a wait ran out");
            }
            append_detail(result, "; %swaited %.1f s", "", static_cast<double>(s.last_wait_us) / 1e6);
            if (!still_answers(&s)) {
                // A board that sends more than the protocol lets it is not silent: the rate says
                // what buried the answer.
                const double flood_per_s = flood_bytes_per_second(flow_of(s));
                char why[96] = "the board is silent";
                if (flood_per_s > 0) {
                    format_flood(why, sizeof why, flood_per_s);
                }
                const std::size_t used = strlen(result->detail);
                snprintf(result->detail + used, sizeof result->detail - used,
                         "; then no answer to 'h' within %.0f s: %s", static_cast<double>(reply_wait_us) / 1e6, why);
                result->outcome = verdict::fail;
                snprintf(cut, sizeof cut, "not run: the board %s in %s", flood_per_s > 0 ? "flooded" : "went silent",
                         plan.name);
            }
            break;
        case run_end::ended:
            set_outcome(result, verdict::fail, "the board's side ended (end of file, or a write that failed)");
            snprintf(cut, sizeof cut, "not run: the board ended in %s", plan.name);
            break;
        case run_end::stopped:
            say_stopped(cut, sizeof cut, stop_signal_received());
            set_outcome(result, verdict::not_run, "%s", cut);
            break;
        }
    }
    if (cut[0] == '\0' && !s.ended) {
        leave_as_started(&s);
    }
    clear_progress(&s);
    return check_end::ran;
}
