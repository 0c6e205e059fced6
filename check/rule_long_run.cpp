// long-run: with --for, the board driven on for the duration after the other rules, the probes in
// turn (answers to 'h', a stop each way, each period), every fault on the time line with its time,
// and the figures gathered window by window. Nothing it keeps grows with the duration.
#include "check_contact.h"
#include "check_long_run.h"
#include "check_rules.h"
#include "check_run.h"
#include "check_stats.h"
#include "monotonic_clock.h"
#include "stop_signals.h"

#include <algorithm>

namespace {

constexpr std::size_t cycle_answers = 50;
// Each period's intervals in a cycle: about two seconds of each.
constexpr std::array<int, 5> cycle_intervals{40, 20, 10, 4, 2};
static_assert(cycle_intervals.size() == sizeof check_periods_ms / sizeof check_periods_ms[0]);
// The answers of one window, kept for its p99: a minute's cycles give some 250.
constexpr std::size_t window_answers_max = 2048;

struct long_state {
    check_run* run = nullptr;
    long_run_record* record = nullptr;
    long long until_us = 0;  // monotonic: the end of the duration
    // The window being gathered.
    long long window_start_us = 0;  // monotonic
    std::size_t window_faults_from = 0;
    std::array<running_stats, 5> window_periods{};
    running_stats window_answers;
    std::array<long long, window_answers_max> window_answer_us{};
    std::size_t window_answer_count = 0;
    // The whole long run.
    std::array<running_stats, 5> periods{};
    running_stats answers;
    latency_histogram histogram;
    std::array<std::size_t, fault_word_table.size()> faults_from{};  // the run's faults before it began
    std::size_t fault_total = 0;                                // its own, for the progress line
    double road_us = 0;                                         // the first cycle's fastest answer: 0 until it is known
    double first_fastest_us = 0;
    // The first cycle's answers, when each came and how long it took, judged once its fastest is known.
    struct first_answer {
        long long at_us = 0;
        long long latency_us = 0;
    };
    std::array<first_answer, cycle_answers> first_answers{};
    std::size_t first_count = 0;
    std::size_t answer_k = 0;  // the next answer's place in its spread over the pass
    long long last_reply_us = 0;
};

// The LED event owed next: the other one of the last, a missed one's byte on the time line.
unsigned char owed_event(const check_run& run)
{
    return static_cast<unsigned char>(run.last_event.byte == event_led_on ? event_led_off : event_led_on);
}

bool time_left(const long_state& st)
{
    return monotonic_us() < st.until_us;
}

void fault(long_state* st, long long at_us, trace_fault_kind kind, unsigned char byte)
{
    trace_add_fault(st->run->trace, at_us, kind, byte);
}

// The long run's own faults so far, those the intake found too.
std::size_t faults_so_far(const long_state& st)
{
    std::size_t total = 0;
    for (std::size_t k = 0; k < fault_word_table.size(); ++k) {
        total += st.run->trace->fault_counts[k] - st.faults_from[k];
    }
    return total;
}

window_period figures_of(const running_stats& stats, int period_ms)
{
    const double mean_ms = running_mean(stats) / 1000.0;
    return window_period{stats.count, mean_ms, running_deviation(stats) / 1000.0,
                         stats.count == 0 ? 0 : (mean_ms - period_ms) / period_ms * 100.0};
}

void open_window(long_state* st, long long now_us)
{
    st->window_start_us = now_us;
    st->window_faults_from = faults_so_far(*st);
    st->window_periods = {};
    st->window_answers = running_stats{};
    st->window_answer_count = 0;
}

void close_window(long_state* st, long long now_us)
{
    long_run_record* const record = st->record;
    if (record->window_count < record->windows.size()) {
        const long long start_us = st->run->trace->start_us;
        long_window& window = record->windows[record->window_count++];
        window.start_us = st->window_start_us - start_us;
        window.end_us = now_us - start_us;
        for (std::size_t p = 0; p < window.periods.size(); ++p) {
            window.periods[p] = figures_of(st->window_periods[p], check_periods_ms[p]);
        }
        const sample_stats answers = summarize_samples(st->window_answer_us.data(), st->window_answer_count);
        window.answers = st->window_answers.count;
        window.answer_mean_ms = running_mean(st->window_answers) / 1000.0;
        window.answer_p99_ms = answers.p99_us / 1000.0;
        window.faults = faults_so_far(*st) - st->window_faults_from;
    }
    open_window(st, now_us);
}

// Between probes: the window closed once its time is up, and the progress line's faults.
void between_probes(long_state* st)
{
    const long long now = monotonic_us();
    if (now - st->window_start_us >= st->record->window_us) {
        close_window(st, now);
    }
    st->fault_total = faults_so_far(*st);
}

// One command, and its reply judged: a wrong one is a fault, a missing one too (command marks
// it), after which the board must still answer. `*answered` when the reply came.
run_end expect_reply(long_state* st, unsigned char byte, timed_byte* reply, bool* answered)
{
    *answered = false;
    const run_end end = command(st->run, byte, reply);
    if (end == run_end::waited_out) {
        if (!still_answers(st->run)) {
            return end;
        }
        // Every reply owed is settled by the answer to the question.
        st->run->owed_replies = 0;
        st->last_reply_us = monotonic_us();
        return run_end::done;
    }
    if (end != run_end::done) {
        return end;
    }
    *answered = true;
    st->last_reply_us = reply->at_us;
    if (reply->byte != static_cast<unsigned char>(expected_reply(byte))) {
        fault(st, reply->at_us, trace_fault_kind::wrong_reply, reply->byte);
    }
    return run_end::done;
}

void add_answer(long_state* st, long long latency_us)
{
    add_sample(&st->window_answers, static_cast<double>(latency_us));
    add_sample(&st->answers, static_cast<double>(latency_us));
    add_latency(&st->histogram, latency_us);
    if (st->window_answer_count < st->window_answer_us.size()) {
        st->window_answer_us[st->window_answer_count++] = latency_us;
    }
}

// Once the first cycle's answers have ended, however they ended: their fastest is the road's
// share, and each of them is judged against the bound it sets, a late one a fault where it came.
void judge_first_answers(long_state* st)
{
    if (st->road_us != 0 || st->first_fastest_us == 0) {
        return;
    }
    st->road_us = st->first_fastest_us;
    const double bound_us = st->road_us + answer_bound_above_road_us(st->run->options->tolerance_percent);
    for (std::size_t k = 0; k < st->first_count; ++k) {
        const auto& answer = st->first_answers[k];
        if (static_cast<double>(answer.latency_us) > bound_us) {
            fault(st, answer.at_us, trace_fault_kind::late_answer, static_cast<unsigned char>(reply_hello));
        }
    }
}

// The answers to 'h', one at a time, spread over the board's pass as the latency rule spreads
// them. The first cycle's fastest is the road's share from which the later ones are bounded.
run_end probe_answers(long_state* st)
{
    for (std::size_t k = 0; k < cycle_answers && time_left(*st); ++k, ++st->answer_k) {
        const long long offset_us =
            static_cast<long long>((st->answer_k * 73) % latency_answers) * pass_us / 100 + pass_us / 200;
        const run_end paused = watch(st->run, st->last_reply_us + offset_us);
        if (paused != run_end::done) {
            judge_first_answers(st);
            return paused;
        }
        const long long sent_us = monotonic_us();
        timed_byte reply;
        bool answered = false;
        const run_end end = expect_reply(st, command_hello, &reply, &answered);
        if (end != run_end::done) {
            judge_first_answers(st);
            return end;
        }
        if (!answered || reply.byte != static_cast<unsigned char>(reply_hello)) {
            continue;
        }
        const long long latency_us = reply.at_us - sent_us;
        add_answer(st, latency_us);
        const double bound_us = st->road_us + answer_bound_above_road_us(st->run->options->tolerance_percent);
        if (st->road_us > 0 && static_cast<double>(latency_us) > bound_us) {
            fault(st, reply.at_us, trace_fault_kind::late_answer, reply.byte);
        }
        if (st->road_us == 0) {
            const auto latency = static_cast<double>(latency_us);
            st->first_fastest_us = st->first_fastest_us == 0 ? latency : std::min(st->first_fastest_us, latency);
            if (st->first_count < st->first_answers.size()) {
                st->first_answers[st->first_count++] = {reply.at_us, latency_us};
            }
        }
    }
    judge_first_answers(st);
    return run_end::done;
}

// Whatever comes until `until_us`, each LED event a fault: the board was told to stop.
run_end watch_stopped(long_state* st, long long until_us)
{
    for (;;) {
        timed_byte got;
        const read_outcome outcome = take(st->run, until_us, &got);
        if (outcome == read_outcome::timeout) {
            return run_end::done;
        }
        if (outcome != read_outcome::byte) {
            return end_of(outcome);
        }
        if (kind_of(got.byte) == received_kind::event) {
            fault(st, got.at_us, trace_fault_kind::event_after_stop, got.byte);
        }
    }
}

// Blinking at the shortest period, then each stop: no event for two periods from its reply on.
run_end probe_stops(long_state* st)
{
    constexpr int period_ms = check_periods_ms[0];
    for (const unsigned char stop : {command_stop_e, command_stop_s}) {
        timed_byte reply;
        bool answered = false;
        run_end end = expect_reply(st, command_blink_first, &reply, &answered);
        if (end == run_end::done && answered) {
            end = events(st->run, 2, period_ms);
            if (end == run_end::waited_out) {
                fault(st, monotonic_us(), trace_fault_kind::missed_event, owed_event(*st->run));
                end = run_end::done;
            }
        }
        if (end == run_end::done) {
            end = expect_reply(st, stop, &reply, &answered);
        }
        if (end == run_end::done && answered) {
            end = watch_stopped(st, reply.at_us + ms_us * 2 * period_ms + 3 * pass_us);
        }
        if (end != run_end::done) {
            return end;
        }
    }
    return run_end::done;
}

// One period's events, each interval judged on its own: the same event twice in a row, doubled or
// with the other missed between them, is the intake's fault (on the time line once), an interval
// beyond its bound the probe's. Neither feeds the figures.
run_end probe_period(long_state* st, std::size_t index)
{
    const auto digit = static_cast<unsigned char>(command_blink_first + index);
    const int period_ms = check_periods_ms[index];
    timed_byte reply;
    bool answered = false;
    const run_end end = expect_reply(st, digit, &reply, &answered);
    if (end != run_end::done || !answered) {
        return end;
    }
    const double tolerance = st->run->options->tolerance_percent;
    timed_byte before;
    bool first = true;
    int intervals = 0;
    // A board that sends doubled events without end still ends the probe.
    for (int taken = 0; intervals < cycle_intervals[index] && taken < 4 * cycle_intervals[index] + 8; ++taken) {
        timed_byte got;
        const read_outcome outcome =
            next_of(st->run, received_kind::event, monotonic_us() + ms_us * 2 * period_ms + reply_wait_us, &got);
        if (outcome == read_outcome::timeout) {
            fault(st, monotonic_us(), trace_fault_kind::missed_event, owed_event(*st->run));
            return run_end::done;
        }
        if (outcome != read_outcome::byte) {
            return end_of(outcome);
        }
        if (first) {
            before = got;
            first = false;
            continue;
        }
        const event_fault verdict = judge_event_interval(before, got, period_ms, tolerance);
        if (verdict == event_fault::doubled) {
            continue;
        }
        if (verdict == event_fault::none) {
            add_sample(&st->window_periods[index], static_cast<double>(got.at_us - before.at_us));
            add_sample(&st->periods[index], static_cast<double>(got.at_us - before.at_us));
        } else if (verdict == event_fault::beyond_bound) {
            fault(st, got.at_us, trace_fault_kind::interval_beyond_bound, got.byte);
        }
        before = got;
        ++intervals;
    }
    return run_end::done;
}

// One turn of the probes, each one begun only while the duration lasts.
run_end one_cycle(long_state* st)
{
    run_end end = probe_answers(st);
    between_probes(st);
    if (end == run_end::done && time_left(*st)) {
        end = probe_stops(st);
        between_probes(st);
    }
    for (std::size_t p = 0; p < cycle_intervals.size() && end == run_end::done && time_left(*st); ++p) {
        end = probe_period(st, p);
        between_probes(st);
    }
    return end;
}

void finish_record(long_state* st, long long now_us)
{
    long_run_record* const record = st->record;
    close_window(st, now_us);
    record->end_us = now_us - st->run->trace->start_us;
    for (std::size_t p = 0; p < record->periods.size(); ++p) {
        record->periods[p] = figures_of(st->periods[p], check_periods_ms[p]);
    }
    record->answers = st->answers.count;
    record->answer_mean_ms = running_mean(st->answers) / 1000.0;
    record->answer_p99_ms = histogram_percentile(st->histogram, 0.99) / 1000.0;
    record->answer_bound_ms = (st->road_us + answer_bound_above_road_us(st->run->options->tolerance_percent)) / 1000.0;
    for (std::size_t k = 0; k < fault_word_table.size(); ++k) {
        record->faults[k] = st->run->trace->fault_counts[k] - st->faults_from[k];
    }
}

}  // namespace

run_end drive_long_run(check_run* run, const check_rule&, rule_result* result)
{
    static long_state st;
    st = long_state{};
    st.run = run;
    st.record = &run->trace->long_run;
    *st.record = long_run_record{};
    const long long start_us = monotonic_us();
    st.record->planned_us = run->options->for_us;
    st.record->start_us = start_us - run->trace->start_us;
    st.record->window_us = long_window_us(st.record->planned_us);
    st.until_us = start_us + st.record->planned_us;
    st.faults_from = run->trace->fault_counts;
    run->trace->watched_from_us = st.record->start_us;
    run->trace->first_watched_us = -1;
    st.last_reply_us = start_us;
    open_window(&st, start_us);
    run->progress.faults = &st.fault_total;
    run->counting_replies = true;
    run->owed_replies = 0;

    run_end end = run_end::done;
    while (end == run_end::done && time_left(st)) {
        end = one_cycle(&st);
        ++st.record->cycles;
    }
    run->counting_replies = false;
    // The progress line keeps the long run's form until the next rule begins its own (the state
    // is static): a drawing meanwhile says no rule's percentage of the duration.
    finish_record(&st, monotonic_us());
    if (end == run_end::stopped) {
        st.record->stop_signal = stop_signal_received();
    }
    judge_long_run(*st.record, *run->trace, result);
    result->protocol_seconds = static_cast<double>(st.record->end_us - st.record->start_us) / 1e6;
    if (end == run_end::stopped) {
        // Judged on what it saw: the rules after it are not run.
        cut_by_signal(run, st.record->stop_signal);
        return run_end::done;
    }
    return end;
}
