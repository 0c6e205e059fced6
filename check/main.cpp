// The kvo-check program: plays the controller's side against one board, on the two pipes or on a
// serial line, and reports each rule of the protocol with its verdict and figures. Exit status: 0
// when every rule passed, 1 when one failed, 2 (exit_status_usage) for a bad command line, a
// refused pipe or device or a report file that cannot be made, 3 (exit_status_no_board) when no
// board answered; a stop signal ends it by that signal, after the line's settings and the report.
// A report file, once made, always gets a whole document, the refused board's too.

#include "check_board.h"
#include "check_exporters.h"
#include "check_options.h"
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

// A report file asked for, and once it is reached, its descriptor.
struct report_file {
    const char* path = nullptr;  // nullptr: not asked for
    const report_format* format = nullptr;
    int fd = -1;
    output_place place{};  // its directory, and whether this run made it: taken away again when it gets no document
};

// The report files, a row of report_formats each in its order, with the paths the options give.
std::array<report_file, report_formats.size()> asked_report_files(const check_options& options)
{
    std::array<report_file, report_formats.size()> files{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].path = options.report_paths[i];
        files[i].format = &report_formats[i];
    }
    return files;
}

// Closes a file that gets no document; one this run made is taken away, so that nothing is left
// where the check stopped before it could write one.
void give_up(report_file* file)
{
    if (file->fd < 0) {
        return;
    }
    if (file->place.created) {
        output_file_remove(file->fd, file->place);
    }
    close(file->fd);
    file->fd = -1;
    output_place_close(&file->place);
}

// Every file given up; false, for the caller to return.
bool give_up_all(std::span<report_file> files)
{
    for (report_file& file : files) {
        give_up(&file);
    }
    return false;
}

// Makes every report file as kvo-link makes its record files, each judged and opened before any
// is emptied: one refused leaves the others as they were (a file of the user's unchanged, one
// this run made taken away). False after saying why.
bool make_report_files(std::span<report_file> files)
{
    for (report_file& file : files) {
        if (file.path == nullptr) {
            continue;
        }
        output_refusal refusal;
        file.fd = output_file_reach(file.path, &refusal, &file.place);
        if (file.fd < 0) {
            char text[512];
            format_output_refusal(text, sizeof text, file.path, refusal);
            fprintf(stderr, "kvo-check: cannot make %s: %s\n", file.path, text);
            return give_up_all(files);
        }
    }
    for (const report_file& file : files) {
        if (file.fd >= 0 && !output_file_claim(file.fd)) {
            fprintf(stderr, "kvo-check: cannot make %s: %s\n", file.path, strerror(errno));
            return give_up_all(files);
        }
    }
    return true;
}

// The errno of a write that failed, 0 when all was written.
int write_all(int fd, const text_buffer& text)
{
    std::size_t done = 0;
    while (done < text.length) {
        const ssize_t wrote = write(fd, text.data + done, text.length - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return wrote < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// Room for the longest document of any form.
char file_text[report_room_max()];
char report_text[text_report_size];

// Writes the file's document and closes it. One that cannot be written whole is taken away, as
// long as its path still names it: a report file that is there is always a whole document. False
// when it was not written whole.
bool write_report_file(report_file* file, const finished_run& run)
{
    if (file->fd < 0) {
        return true;
    }
    text_buffer text = text_on(file_text, file->format->room);
    file->format->exporter(&text, run);
    int error = text.cut ? EFBIG : write_all(file->fd, text);
    // The close can fail too (a disk of the network's, full): taken away before it, in the
    // directory it was made in, as long as its name there still names it.
    const int written_fd = dup(file->fd);
    if (close(file->fd) != 0 && error == 0) {
        error = errno;
    }
    file->fd = -1;
    const bool removed = error != 0 && written_fd >= 0 && output_file_remove(written_fd, file->place);
    if (written_fd >= 0) {
        close(written_fd);
    }
    output_place_close(&file->place);
    if (error == 0) {
        return true;
    }
    fprintf(stderr, "kvo-check: %s could not be written whole (%s)%s\n", file->path, strerror(error),
            removed ? ": removed" : "");
    return false;
}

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

}  // namespace

int main(int argc, char* argv[])
{
    const long long started_us = monotonic_us();
    const long long started_unix_s = std::time(nullptr);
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

    board_line line;
    // Before the report files are made: a stop from here on ends after their documents are
    // written, never between a file made and its document.
    line.wake_fd = stop_signals_install(check_stop_signals);
    // The report files next: a mistyped one is refused before the check waits for a board. In
    // the table's order, the page the last: it says the exit status, which a file cut short
    // before it changes.
    std::array<report_file, report_formats.size()> files = asked_report_files(options);
    if (!make_report_files(files)) {
        return stop_signals_end(exit_status_usage);
    }

    const open_outcome opened = options.device != nullptr
                                    ? open_board_device(&line, options.board, options.speed, options.baud)
                                    : open_board_pipes(&line, options.command_pipe, options.reply_pipe);
    rule_result results[rules_max];
    const std::size_t count = plan_rules(options, results);
    // Every byte and sample of the run, for the page and the JSON file: too big for the stack.
    static check_trace trace;
    bool answered = false;
    if (opened == open_outcome::opened) {
        answered = run_check(&line, options, results, count, &trace) == check_end::ran;
        close_board(&line);
    }
    // Why no board was checked, for every report: a dead board is an error there, not a skip.
    char board_error[sizeof line.refusal + 64] = "";
    if (opened == open_outcome::refused) {
        // Each refusal keeps its words; one that did not is still named.
        snprintf(board_error, sizeof board_error, "%s",
                 line.refusal[0] != '\0' ? line.refusal : "the board's line was refused");
        mark_all(results, count, "no board");
    } else if (!answered && stop_signal_received() == 0) {
        snprintf(board_error, sizeof board_error, "no board answered on %s within %d s", line.path,
                 board_wait_ms / 1000);
        fprintf(stderr, "kvo-check: %s\n", board_error);
        mark_all(results, count, "no board");
    } else if (!answered) {
        mark_all(results, count, "stopped before the board answered");
    }

    finished_run run;
    run.results = results;
    run.count = count;
    check_summary& summary = run.summary;
    summary.board = line.path;
    summary.way = options.device != nullptr ? "device" : "pipes";
    summary.quick = options.quick;
    summary.tolerance_percent = options.tolerance_percent;
    summary.seconds = static_cast<double>(monotonic_us() - started_us) / 1e6;
    summary.board_error = board_error[0] != '\0' ? board_error : nullptr;
    summary.trace = &trace;
    summary.road = road_words(options);
    summary.started_unix_s = started_unix_s;
    // A refusal, said on stderr, is all there is to see on a terminal; the files are for a
    // program that reads them, and that must find the refusal there.
    if (opened != open_outcome::refused) {
        text_buffer report = text_on(report_text, sizeof report_text);
        export_text(&report, run);
        fputs(report.data, stdout);
        fflush(stdout);
    }
    // The page says what the check ends with: this, or 1 once a file before it was cut short (the
    // page is written last for that).
    const check_totals totals = totals_of(run);
    const bool all_passed = totals.failed == 0 && totals.not_run == 0;
    summary.exit_status = opened == open_outcome::refused ? exit_status_usage
                          : !answered                     ? exit_status_no_board
                          : all_passed                    ? 0
                                                          : exit_status_rule_failed;
    summary.stop_signal = stop_signal_received();
    for (report_file& file : files) {
        if (!write_report_file(&file, run) && summary.exit_status == 0) {
            summary.exit_status = exit_status_rule_failed;
        }
    }
    return stop_signals_end(summary.exit_status);
}
