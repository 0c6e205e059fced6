// The kvo-check program: plays the controller's side against one board, on the two pipes or on a
// serial line, and reports each rule of the protocol with its verdict and figures. Exit status: 0
// when every rule passed, 1 when one failed, 2 (exit_status_usage) for a bad command line, a
// refused pipe or device or a report file that cannot be made, 3 (exit_status_no_board) when no
// board answered; a stop signal ends it by that signal, after the line's settings and the report.

#include "check_board.h"
#include "check_options.h"
#include "check_report.h"
#include "check_session.h"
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

#include <unistd.h>

namespace {

// What stops the check (host/stop_signals.h): it puts the line back, reports what ran, and ends by
// the same signal. A hang-up ignored at the start (under nohup) stays ignored.
constexpr std::array<stop_signal, 3> check_stop_signals{{
    // number, always caught, ends with the check's status
    {SIGINT, true, false},
    {SIGTERM, true, false},
    {SIGHUP, false, false},
}};

// Opens a report file as kvo-link opens its record files. -1 after saying why it is refused.
int open_report_file(const char* path)
{
    if (path == nullptr) {
        return -1;
    }
    output_refusal refusal;
    const int fd = output_file_open(path, &refusal);
    if (fd < 0) {
        char text[512];
        format_output_refusal(text, sizeof text, path, refusal);
        fprintf(stderr, "kvo-check: cannot make %s: %s\n", path, text);
    }
    return fd;
}

bool write_all(int fd, const text_buffer& text)
{
    std::size_t done = 0;
    while (done < text.length) {
        const ssize_t wrote = write(fd, text.data + done, text.length - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Room for the longest report: every rule's line and figures, escaped, in XML.
char file_text[64 * 1024];
char report_text[16 * 1024];

// Writes and closes a report file; false when it could not be written whole.
bool write_report_file(int fd, const char* path, void (*format)(text_buffer*, const rule_result*, std::size_t,
                                                                  const check_summary&),
                       const rule_result* results, std::size_t count, const check_summary& summary)
{
    if (fd < 0) {
        return true;
    }
    text_buffer text = text_on(file_text, sizeof file_text);
    format(&text, results, count, summary);
    const bool whole = !text.cut && write_all(fd, text);
    if (close(fd) != 0 || !whole) {
        fprintf(stderr, "kvo-check: %s was cut short\n", path);
        return false;
    }
    return true;
}

void close_if_open(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

void mark_all(rule_result* results, std::size_t count, const char* why)
{
    for (std::size_t i = 0; i < count; ++i) {
        set_outcome(&results[i], verdict::not_run, "not run: %s", why);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    const long long started_us = monotonic_us();
    check_options options;
    char problem[command_problem_capacity];
    switch (parse_check_options(argc, argv, &options, problem, sizeof problem)) {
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
    // Before any open: a pipe or the device on descriptor 1 or 2 would take the report as bytes
    // of the protocol.
    open_standard_descriptors();
    // A board that ends (the simulator after 'b') makes the next write fail instead of ending the check.
    signal(SIGPIPE, SIG_IGN);

    // The report files first: a mistyped one is refused before the check waits for a board.
    const int junit_fd = open_report_file(options.junit_path);
    const int json_fd = open_report_file(options.json_path);
    if ((options.junit_path != nullptr && junit_fd < 0) || (options.json_path != nullptr && json_fd < 0)) {
        close_if_open(junit_fd);
        close_if_open(json_fd);
        return exit_status_usage;
    }

    board_line line;
    line.wake_fd = stop_signals_install(check_stop_signals);
    const open_outcome opened = options.device != nullptr
                                    ? open_board_device(&line, options.board, options.speed, options.baud)
                                    : open_board_pipes(&line, options.command_pipe, options.reply_pipe);
    if (opened == open_outcome::refused) {
        close_if_open(junit_fd);
        close_if_open(json_fd);
        return exit_status_usage;
    }
    rule_result results[rules_max];
    const std::size_t count = plan_rules(options, results);
    bool answered = false;
    if (opened == open_outcome::opened) {
        answered = run_check(&line, options, results, count) == check_end::ran;
        close_board(&line);
    }
    if (!answered && stop_signal_received() == 0) {
        fprintf(stderr, "kvo-check: no board answered on %s within %d s\n", line.path, board_wait_ms / 1000);
        mark_all(results, count, "no board answered");
    } else if (!answered) {
        mark_all(results, count, "stopped before the board answered");
    }

    check_summary summary;
    summary.board = line.path;
    summary.way = options.device != nullptr ? "device" : "pipes";
    summary.quick = options.quick;
    summary.tolerance_percent = options.tolerance_percent;
    summary.seconds = static_cast<double>(monotonic_us() - started_us) / 1e6;
    text_buffer report = text_on(report_text, sizeof report_text);
    format_report(&report, results, count, summary);
    fputs(report.data, stdout);
    fflush(stdout);
    const bool junit_whole = write_report_file(junit_fd, options.junit_path, format_junit, results, count, summary);
    const bool json_whole = write_report_file(json_fd, options.json_path, format_json, results, count, summary);
    const check_totals totals = totals_of(results, count);
    const bool all_passed = totals.failed == 0 && totals.not_run == 0 && junit_whole && json_whole;
    return stop_signals_end(!answered ? exit_status_no_board : all_passed ? 0 : exit_status_rule_failed);
}
