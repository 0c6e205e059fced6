// The loop of the run: each rule of the table in turn, and the run's policy for how a rule's
// drive ended. A wait that ran out fails the rule, and a board that then answers nothing more
// cuts the run; the board's end and a stop cut it too. The rules after a cut are not run, but for
// those judged on the whole run (stray).
#include "check_session.h"

#include "check_contact.h"
#include "check_rules.h"
#include "check_run.h"
#include "monotonic_clock.h"
#include "stop_signals.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// The nominal time of the rules a run with these options runs.
double planned_seconds(const check_options& options)
{
    double seconds = 0;
    for (const check_rule& rule : check_rules) {
        seconds += rule_selected(rule, options) ? rule_nominal_seconds(rule, options) : 0;
    }
    return seconds;
}

// More words after the rule's detail, cut to its room.
void append_detail(rule_result* result, const char* words)
{
    const std::size_t used = strlen(result->detail);
    snprintf(result->detail + used, sizeof result->detail - used, "%s", words);
}

// A wait that ran out fails the rule, and says how long it waited; a board that then answers
// nothing more cuts the run.
void after_waited_out(check_run* run, const check_rule& rule, rule_result* result)
{
    if (result->outcome != verdict::fail) {
        set_outcome(result, verdict::fail, "a wait ran out");
    }
    char words[160];
    snprintf(words, sizeof words, "; waited %.1f s", static_cast<double>(run->last_wait_us) / 1e6);
    append_detail(result, words);
    if (still_answers(run)) {
        return;
    }
    // A board that sends more than the protocol lets it is not silent: the rate says what buried
    // the answer.
    const double flood_per_s = flood_bytes_per_second(flow_of(*run));
    char why[96] = "the board is silent";
    if (flood_per_s > 0) {
        format_flood(why, sizeof why, flood_per_s);
    }
    snprintf(words, sizeof words, "; then no answer to 'h' within %.0f s: %s", static_cast<double>(reply_wait_us) / 1e6,
             why);
    append_detail(result, words);
    result->outcome = verdict::fail;
    snprintf(run->cut, sizeof run->cut, "not run: the board %s in %s", flood_per_s > 0 ? "flooded" : "went silent",
             rule.name);
}

// How the rule's drive ended, as the run goes on from it.
void settle(check_run* run, const check_rule& rule, run_end end, rule_result* result)
{
    switch (end) {
    case run_end::done:
        return;
    case run_end::waited_out:
        after_waited_out(run, rule, result);
        return;
    case run_end::ended:
        // What the rule judged before the end stays: the long run's faults and figures so far.
        if (result->detail[0] != '\0') {
            append_detail(result, "; then the board's side ended (end of file, or a write that failed)");
            result->outcome = verdict::fail;
        } else {
            set_outcome(result, verdict::fail, "the board's side ended (end of file, or a write that failed)");
        }
        snprintf(run->cut, sizeof run->cut, "not run: the board ended in %s", rule.name);
        return;
    case run_end::stopped:
        cut_by_signal(run, stop_signal_received());
        set_outcome(result, verdict::not_run, "%s", run->cut);
        return;
    }
}

// One rule driven on the board, timed, and its span on the time line.
void run_rule(check_run* run, const check_rule& rule, double nominal_s, double after_s, rule_result* result)
{
    const long long start_us = monotonic_us();
    progress_begin(&run->progress, rule.name, start_us, nominal_s, after_s);
    const run_end end = rule.drive(run, rule, result);
    const long long end_us = monotonic_us();
    result->seconds = static_cast<double>(end_us - start_us) / 1e6;
    check_trace* const trace = run->trace;
    trace->spans[run->rule_index] = trace_span{start_us - trace->start_us, end_us - trace->start_us};
    settle(run, rule, end, result);
}

}  // namespace

std::size_t plan_rules(const check_options& options, rule_result* results)
{
    std::size_t count = 0;
    for (const check_rule& rule : check_rules) {
        if (rule_selected(rule, options)) {
            results[count] = rule_result{};
            results[count].name = rule.name;
            results[count].samples = rule.samples;
            set_outcome(&results[count], verdict::not_run, "not run");
            ++count;
        }
    }
    return count;
}

check_end run_check(board_line* line, const check_options& options, rule_result* results, std::size_t count,
                    check_trace* trace)
{
    static check_run run;
    run = check_run{};
    run.line = line;
    run.options = &options;
    run.trace = trace;
    trace->start_us = monotonic_us();
    progress_open(&run.progress);

    double after_s = planned_seconds(options);
    progress_begin(&run.progress, "first answer", monotonic_us(), 0.1, after_s);
    run.started_us = monotonic_us();
    const read_outcome contact = first_contact(&run);
    if (contact == read_outcome::timeout || contact == read_outcome::ended) {
        clear_progress(&run.progress);
        return contact == read_outcome::ended ? check_end::ended : check_end::no_answer;
    }
    if (contact == read_outcome::stopped) {
        cut_by_signal(&run, stop_signal_received());
    }
    std::size_t index = 0;
    for (const check_rule& rule : check_rules) {
        if (!rule_selected(rule, options) || index >= count) {
            continue;
        }
        run.rule_index = index;
        rule_result* const result = &results[index++];
        const double nominal_s = rule_nominal_seconds(rule, options);
        after_s -= nominal_s;
        if (!rule.drives_board) {
            rule.drive(&run, rule, result);
        } else if (run.cut[0] != '\0') {
            set_outcome(result, verdict::not_run, "%s", run.cut);
        } else {
            run_rule(&run, rule, nominal_s, after_s, result);
        }
    }
    if (run.cut[0] == '\0' && !run.ended) {
        leave_as_started(&run);
    }
    clear_progress(&run.progress);
    return check_end::ran;
}
