// The kvo-check program: plays the controller's side against one board, on the two pipes or on a
// serial line, and reports each rule of the protocol with its verdict and figures. Exit status: 0
// when every rule passed, 1 when one failed, 2 (exit_status_usage) for a bad command line, a
// refused pipe or device or a report file that cannot be made, 3 (exit_status_no_board) when no
// board answered; a stop signal ends it by that signal, after the line's settings and the report.
// A report file, once made, always gets a whole document, the refused board's too.

#include "check_board.h"
#include "check_compare.h"
#include "check_old_report.h"
#include "check_report_files.h"
#include "check_exporters.h"
#include "check_options.h"
#include "check_session.h"
#include "check_text_escape.h"
#include "text_escape.h"
#include "command_line.h"
#include "kvo_exit_status.h"
#include "monotonic_clock.h"
#include "output_file.h"
#include "pipe_standard_descriptors.h"
#include "stop_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stops the check (host/stop_signals.h): every signal of host's ending_signals and the
// real-time ones; it puts the line back, reports what ran, marked as stopped, and ends by the same
// signal. SIGINT and SIGTERM are caught whatever their disposition was at the start; another that
// was ignored then (SIGHUP under nohup) stays ignored, and so does SIGPIPE, which main ignores for
// a board that ends.
constexpr std::array<stop_signal, 2> check_stop_signals{{
    // number, always caught, ends with the check's status
    {SIGINT, true, false},
    {SIGTERM, true, false},
}};

// The road to the board as the page names it.
const char* road_words(const check_options& options)
{
    if (options.device == nullptr) {
        return "FIFOs";
    }
    switch (options.board.kind) {
    case board_address_kind::path:
        break;
    case board_address_kind::rfc2217:
        return "network, RFC 2217 (rfc2217://)";
    case board_address_kind::tcp:
        return "network, raw TCP (tcp://)";
    }
    return "serial device";
}

void mark_all(rule_result* results, std::size_t count, const char* why)
{
    for (std::size_t i = 0; i < count; ++i) {
        set_outcome(&results[i], verdict::not_run, "not run: %s", why);
    }
}

// The command line read: -1 to go on, or the status to end with at once.
int read_command_line(int argc, char* argv[], check_options* options)
{
    char problem[command_problem_capacity];
    switch (parse_check_options(argc, argv, options, problem, sizeof problem)) {
    case command_request::help:
        print_check_usage(stdout);
        return 0;
    case command_request::version:
        print_version("kvo-check");
        return 0;
    case command_request::usage_error:
        print_usage_error("kvo-check", problem);
        return exit_status_usage;
    case command_request::run:
        break;
    }
    return -1;
}

// The report before that --compare names, read and found to be of a run like this one, before
// the check waits for a board; false after saying why not.
bool load_comparison(const check_options& options, old_report* old)
{
    char problem[600];
    if (!load_old_report(options.compare_path, old, problem, sizeof problem)) {
        fprintf(stderr, "kvo-check: --compare %s: %s\n", shown(options.compare_path).text, problem);
        return false;
    }
    // The board as the JSON file writes it, escapes and all, to be found as the old one wrote it.
    static char board[old_text_size];
    text_buffer as_json = text_on(board, sizeof board);
    append_shown(&as_json, options.device != nullptr ? options.device : options.command_pipe, json_syntax,
                 board_text_max);
    if (!comparable(*old, board, options.device != nullptr ? "device" : "pipes", road_words(options), options.quick,
                    problem, sizeof problem)) {
        fprintf(stderr, "kvo-check: --compare %s: not compared: %s\n", shown(options.compare_path).text, problem);
        return false;
    }
    return true;
}

// How the board's check went: whether its line opened, and whether it answered.
struct board_outcome {
    open_outcome opened = open_outcome::no_board;
    check_end end = check_end::no_answer;
    bool answered = false;
};

// Opens the board's line, runs the check on it and closes it; where no board was checked, every
// rule is marked so, and `board_error` says why for every report (a dead board is an error
// there, not a skip).
board_outcome check_board(board_line* line, const check_options& options, rule_result* results, std::size_t count,
                          check_trace* trace, char* board_error, std::size_t size)
{
    board_outcome outcome;
    outcome.opened = options.device != nullptr ? open_board_device(line, options.board, options.speed, options.baud)
                                               : open_board_pipes(line, options.command_pipe, options.reply_pipe);
    if (outcome.opened == open_outcome::opened) {
        outcome.end = run_check(line, options, results, count, trace);
        outcome.answered = outcome.end == check_end::ran;
        close_board(line);
    }
    board_error[0] = '\0';
    if (outcome.opened == open_outcome::refused) {
        // Each refusal keeps its words; one that did not is still named.
        snprintf(board_error, size, "%s", line->refusal[0] != '\0' ? line->refusal : "the board's line was refused");
        mark_all(results, count, "no board");
    } else if (!outcome.answered && stop_signal_received() == 0) {
        if (outcome.end == check_end::ended) {
            snprintf(board_error, size, "the board's side of %s ended before it answered", line->path);
        } else if (line->server_bytes > 0 && line->board_bytes == 0) {
            snprintf(board_error, size,
                     "no board answered on %s within %d s: the server there only negotiated (%zu bytes of telnet, "
                     "none of the board's)",
                     line->path, board_wait_ms / 1000, line->server_bytes);
        } else {
            snprintf(board_error, size, "no board answered on %s within %d s", line->path, board_wait_ms / 1000);
        }
        fprintf(stderr, "kvo-check: %s\n", shown(board_error).text);
        mark_all(results, count, "no board");
    } else if (!outcome.answered) {
        mark_all(results, count, "stopped before the board answered");
    }
    return outcome;
}

// What every report says besides the rules.
check_summary summary_of(const check_options& options, const board_line& line, const char* board_error,
                         const check_trace* trace, long long started_us, long long started_unix_s)
{
    check_summary summary;
    summary.board = line.path;
    summary.reply_pipe = options.device == nullptr ? options.reply_pipe : nullptr;
    summary.way = options.device != nullptr ? "device" : "pipes";
    summary.quick = options.quick;
    summary.tolerance_percent = options.tolerance_percent;
    summary.seconds = static_cast<double>(monotonic_us() - started_us) / 1e6;
    summary.board_error = board_error[0] != '\0' ? board_error : nullptr;
    summary.trace = trace;
    summary.road = road_words(options);
    summary.started_unix_s = started_unix_s;
    return summary;
}

// The status the check ends with, before its reports are written: a figure that got worse than
// the run before fails it as a rule does.
int exit_status_of(const board_outcome& outcome, const finished_run& run)
{
    const check_totals totals = totals_of(run);
    const bool all_passed = totals.failed == 0 && totals.not_run == 0;
    const bool worse = run.comparison != nullptr && run.comparison->worse > 0;
    return outcome.opened == open_outcome::refused ? exit_status_usage
           : !outcome.answered                     ? exit_status_no_board
           : all_passed && !worse                  ? 0
                                                   : exit_status_rule_failed;
}

}  // namespace

int main(int argc, char* argv[])
{
    const long long started_us = monotonic_us();
    const long long started_unix_s = std::time(nullptr);
    check_options options;
    if (const int status = read_command_line(argc, argv, &options); status >= 0) {
        return status;
    }
    // Before any open: a pipe or the device on descriptor 1 or 2 would take the report as bytes
    // of the protocol.
    open_standard_descriptors();
    // A board that ends (the simulator after 'b') makes the next write fail instead of ending the check.
    signal(SIGPIPE, SIG_IGN);

    board_line line;
    // Before the report files are made: a stop from here on ends after their documents are
    // written, never between a file made and its document.
    line.wake_fd = stop_signals_install(check_stop_signals);
    // A report to compare with is read whole, and judged, before any report file is made: a
    // refusal leaves every file as it was, and the JSON file may name it, to take the run's
    // place as the next run's baseline.
    static old_report old;
    if (options.compare_path != nullptr && !load_comparison(options, &old)) {
        return stop_signals_end(exit_status_usage);
    }
    // The report files next: a mistyped one is refused before the check waits for a board. In
    // the table's order, the page the last: it says the exit status, which a file cut short
    // before it changes.
    std::array<report_file, report_formats.size()> files = asked_report_files(options);
    if (!make_report_files(files)) {
        return stop_signals_end(exit_status_usage);
    }

    rule_result results[rules_max];
    const std::size_t count = plan_rules(options, results);
    // Every byte and sample of the run, for the page and the JSON file: too big for the stack.
    static check_trace trace;
    char board_error[sizeof line.refusal + 64];
    const board_outcome outcome = check_board(&line, options, results, count, &trace, board_error, sizeof board_error);

    finished_run run{results, count, summary_of(options, line, board_error, &trace, started_us, started_unix_s)};
    static run_comparison comparison;
    if (options.compare_path != nullptr && outcome.answered) {
        compare_runs(old, results, count, trace, options.max_change_percent, &comparison);
        run.comparison = &comparison;
        run.compared_with = options.compare_path;
    }
    // The page says what the check ends with: this, or 1 once a report before it was cut short
    // (the page is written last for that). A refusal, said on stderr, is all there is to see on a
    // terminal; the files are for a program that reads them, and that must find the refusal there.
    // From here on the reports state how the check ends, and it ends so: a stop that comes while
    // they are written (they take a moment, and the check is ending anyway) changes nothing.
    sigset_t ending;
    ending_signal_set(&ending);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    check_summary& summary = run.summary;
    summary.exit_status = exit_status_of(outcome, run);
    if (outcome.opened != open_outcome::refused && !write_text_report(run) && summary.exit_status == 0) {
        summary.exit_status = exit_status_rule_failed;
    }
    summary.stop_signal = stop_signal_received();
    for (report_file& file : files) {
        if (!write_report_file(&file, run) && summary.exit_status == 0) {
            summary.exit_status = exit_status_rule_failed;
        }
    }
    return stop_signals_end(summary.exit_status);
}
