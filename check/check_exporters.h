// The report's forms, each one exporter: a pure function that reads only the finished run
// (check_report.h) and writes its whole document into a caller's buffer, one file each
// (export_*.cpp). The text goes to stdout; each file form is a row of report_formats, which gives
// its option, its line in --help, its room and its place in the order the files are written. The
// writes that show them are apart (main.cpp). A new form is a new file and a new row here.
#pragma once

#include "check_report.h"
#include "check_text.h"

#include <array>
#include <cstddef>

/// Writes the run's document in one form into `out`; what does not fit is cut as append cuts.
using report_exporter = void (*)(text_buffer* out, const finished_run& run);

/// The text on stdout: "ERROR    board        WHY" for a board_error, "pass     bytes        255
/// byte values, ..." for each rule, then "N rules: P passed, F failed, R not run in S s (W s of it
/// waiting the protocol demands)".
void export_text(text_buffer* out, const finished_run& run);
/// Room for the text: every rule's line.
constexpr std::size_t text_report_size = 16 * 1024;

/// The JUnit XML document (as pytest and twister write it): one testsuite "kvo-check"; for a
/// board_error a testcase "board" with an `error`; a testcase per rule with its figures as
/// properties, `failure` for a failed rule and `skipped` for one not run.
void export_junit(text_buffer* out, const finished_run& run);

/// The same as one JSON object, the board_error as "error" (null when a board answered). With a
/// trace, each rule also has "samples_ms" (a period rule's intervals, the latency rule's answers,
/// in the order they came; empty for the others), and the object "faults" (each with "at_s",
/// "kind" and "byte") and "bytes_dropped".
void export_json(text_buffer* out, const finished_run& run);

/// Room for the longest JUnit or JSON file: every rule's detail and figures at their longest,
/// escaped, and the board's texts at board_text_max.
constexpr std::size_t report_file_size = 256 * 1024;

/// The page to look at, which opens offline: the head (the board, the road and its share of the
/// latency, the date, the version, the verdict and the exit status), the rules as a table, and
/// the pictures of the trace as inline SVG (without a trace, they are said to be missing). No
/// script, nothing fetched.
void export_html(text_buffer* out, const finished_run& run);

/// Room for the longest page: every rule at its longest, a full trace and the board's texts at
/// board_text_max, each byte of those escaped.
constexpr std::size_t html_page_size = 768 * 1024;

/// The option that names a form's file.
struct report_option {
    const char* name;  ///< "junit": --junit FILE
    int code;          ///< its code among kvo-check's options (check_options.cpp)
    const char* help;  ///< its line in --help
};

/// A form written to a file that an option names.
struct report_format {
    report_option option;
    std::size_t room;          ///< the most its document can be
    report_exporter exporter;  ///< writes the document
    /// The document says the check's exit status, which a file cut short changes: it is written
    /// after every other file.
    bool states_exit_status;
};

/// Every file form, in the order the files are written. Each file must be one of its own: the
/// command line refuses two of them on one file (check_output_files.h).
constexpr auto report_formats = std::to_array<report_format>({
    {{"junit", 'j', "the report as JUnit XML as well"}, report_file_size, export_junit, false},
    {{"json", 'J', "the report as JSON as well, with every interval and answer"}, report_file_size, export_json, false},
    {{"html", 'H', "the report as a page to look at, with its pictures, as well"}, html_page_size, export_html, true},
});

constexpr std::array<report_option, report_formats.size()> options_of_report_formats()
{
    std::array<report_option, report_formats.size()> options{};
    for (std::size_t i = 0; i < report_formats.size(); ++i) {
        options[i] = report_formats[i].option;
    }
    return options;
}

/// The rows' options alone, for what reads only them (the command line, the check that the files
/// are apart): read there, the exporters are not linked in with them.
constexpr std::array<report_option, report_formats.size()> report_options = options_of_report_formats();

/// Whether only the last form written says the exit status. For static_assert.
constexpr bool exit_status_stated_last()
{
    for (std::size_t i = 0; i + 1 < report_formats.size(); ++i) {
        if (report_formats[i].states_exit_status) {
            return false;
        }
    }
    return true;
}
static_assert(exit_status_stated_last(), "a form that says the exit status is written after every other file");

/// Room for the longest document of any file form.
constexpr std::size_t report_room_max()
{
    std::size_t most = 0;
    for (const report_format& format : report_formats) {
        most = format.room > most ? format.room : most;
    }
    return most;
}
