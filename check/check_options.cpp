/*
 * Turns the command line into check_options and prints the usage text. The option table is put
 * together at compile time from the check's own options and the report files' rows;
 * parse_check_options hands it to parse_command_line with take_check_option, which stores each
 * value through a check_parse. Rules between options are checked after that parse, since options
 * may come in any order, and the pipes get their defaults last, before outputs_apart is asked.
 */
#include "check_options.h"

#include "baud_rates.h"
#include "check_compare.h"
#include "check_duration.h"
#include "check_output_files.h"
#include "check_rules.h"
#include "kvo_protocol.h"

#include <array>
#include <cstdlib>

namespace {

// The options by their whole names, and -b, the letter other serial terminals give the speed;
// take_check_option knows each by its code. Each report file's option is its row's
// (check_exporters.h).
constexpr std::array<command_option, 9> own_options{{
    {"pipes", false, 'p'},
    {"device", true, 'd'},
    {"baud", true, 'b', 'b'},
    {"quick", false, 'q'},
    {"fresh", false, 'f'},
    {"tolerance", true, 't'},
    {"for", true, 'F'},
    {"compare", true, 'C'},
    {"max-change", true, 'M'},
}};

// A row added to report_options becomes an option here with no further change. Its code has to
// differ from those of own_options, because take_check_option looks for a report's row before its
// switch and would take the value for a file name.
constexpr std::array<command_option, own_options.size() + report_options.size()> all_options()
{
    // The braces initialise the array, which a constexpr function needs before C++20.
    std::array<command_option, own_options.size() + report_options.size()> all{};
    for (std::size_t i = 0; i < own_options.size(); ++i) {
        all[i] = own_options[i];
    }
    for (std::size_t i = 0; i < report_options.size(); ++i) {
        all[own_options.size() + i] = command_option{report_options[i].name, true, report_options[i].code};
    }
    return all;
}

constexpr auto check_option_table = all_options();

// The row of the report file whose option has `code`; report_options.size() for none.
constexpr std::size_t report_row(int code)
{
    std::size_t row = 0;
    while (row < report_options.size() && report_options[row].code != code) {
        ++row;
    }
    return row;
}

// The tolerance's bounds: below a hundredth of a percent is finer than any figure the check
// gives (two decimals) and than a host's timer keeps; 100 % and more lets a period be anything.
constexpr double tolerance_least = 0.01;
// This bound is itself refused: 99.99 passes, 100 does not. Both bounds hold for --max-change as
// well.
constexpr double tolerance_above = 100;

// Digits, then optionally a point and more digits ("5", "2.5"): no sign, exponent, hex, infinity
// or NaN, which strtod takes as well.
bool plain_decimal(const char* text)
{
    // Returns its argument when no digit stands there, which is how a missing part is noticed: .5
    // fails before the point and 5. after it.
    const auto digits = [](const char* at) {
        const char* end = at;
        while (*end >= '0' && *end <= '9') {
            ++end;
        }
        return end;
    };
    const char* at = digits(text);
    if (at == text) {
        return false;
    }
    if (*at == '.') {
        const char* const fraction = at + 1;
        at = digits(fraction);
        if (at == fraction) {
            return false;
        }
    }
    // The whole text has to be used up, so 5% and 1e3 are refused at the first character that does
    // not belong.
    return *at == '\0';
}

// A percentage in plain decimal within the tolerance's bounds.
bool parse_percent(const char* text, double* value)
{
    if (!plain_decimal(text)) {
        return false;
    }
    const double parsed = strtod(text, nullptr);
    // The upper bound also stops a row of digits too long for a double, which strtod gives as
    // infinity. On failure value keeps what it had.
    if (!(parsed >= tolerance_least && parsed < tolerance_above)) {
        return false;
    }
    *value = parsed;
    return true;
}

// The option of `code` among those that take a path (--device or a report file's), by its name,
// and where its path goes.
const char* option_name(int code)
{
    // For a code that is neither 'd' nor a report's, report_row gives the size of report_options,
    // an index past the end; take_check_option rules that out before it calls this or
    // option_value.
    return code == 'd' ? "device" : report_options[report_row(code)].name;
}

// Gives the place to write to, not the path. report_paths is indexed by the same row as
// report_options, so the two have to keep the same order.
const char** option_value(check_options* options, int code)
{
    return code == 'd' ? &options->device : &options->report_paths[report_row(code)];
}

// What the parse fills in: the options, and --pipes, which only rules out --device.
struct check_parse {
    check_options* options;
    bool pipes;
    // Whether --max-change was given at all, which its percentage alone cannot tell when it equals
    // the default.
    bool max_change = false;
};

// The record has to be the check_parse that parse_check_options passes along. Paths are stored as
// pointers, without a copy, so the text of the arguments has to outlive the options.
bool take_check_option(void* record, int code, const char* value, char* problem, std::size_t size)
{
    check_parse* const parse = static_cast<check_parse*>(record);
    check_options* const options = parse->options;
    // Options that take a path are dealt with together, before the switch: an empty value is
    // refused by the option's own name. Only the device's value is then parsed further, into the
    // board's address.
    if (code == 'd' || report_row(code) < report_options.size()) {
        if (value[0] == '\0') {
            snprintf(problem, size, "--%s needs a %s", option_name(code), code == 'd' ? "device" : "file name");
            return false;
        }
        *option_value(options, code) = value;
        return code != 'd' || parse_board_address(value, &options->board, problem, size);
    }
    switch (code) {
    case 'p':
        parse->pipes = true;
        return true;
    case 'q':
        options->quick = true;
        return true;
    case 'f':
        options->fresh = true;
        return true;
    case 'F':
        if (!parse_duration(value, &options->for_us)) {
            snprintf(problem, size, "--for %s: not a duration such as 90s, 10m, 8h or 1h30m, from 1s to 168h", value);
            return false;
        }
        return true;
    case 'C':
        if (value[0] == '\0') {
            snprintf(problem, size, "--compare needs a file name");
            return false;
        }
        options->compare_path = value;
        return true;
    case 'M':
        parse->max_change = true;
        if (!parse_percent(value, &options->max_change_percent)) {
            snprintf(problem, size, "--max-change %s: not a percentage in plain decimal, at least %g and below %g",
                     value, tolerance_least, tolerance_above);
            return false;
        }
        return true;
    case 't':
        if (!parse_percent(value, &options->tolerance_percent)) {
            snprintf(problem, size, "--tolerance %s: not a percentage in plain decimal, at least %g and below %g", value,
                     tolerance_least, tolerance_above);
            return false;
        }
        return true;
    // Of the table's codes only 'b' is left for this branch. A new row in own_options needs its
    // own case above, or its value would be read as a line speed.
    default:
        return take_baud_value(value, &options->baud, &options->speed, problem, size);
    }
}

// COMMAND_PIPE and REPLY_PIPE, in that order.
constexpr command_grammar check_grammar{check_option_table, 2, take_check_option};
// A table or a code that breaks the grammar's rules stops the build rather than a run.
static_assert(command_grammar_valid(check_grammar));

}  // namespace

// Each call starts from fresh options. They are complete only when the result is run; on another
// result some may be set and the pipes not yet.
command_request parse_check_options(int argc, const char* const argv[], check_options* options, char* problem,
                                    std::size_t problem_size)
{
    *options = check_options{};
    check_parse parse{options, false};
    command_paths paths;
    const command_request request =
        parse_command_line(argc, argv, check_grammar, &parse, &paths, problem, problem_size);
    if (request != command_request::run) {
        return request;
    }
    // Asked here and not as --device is taken, because --pipes or a path may come after it. One
    // path is enough to clash, with or without --pipes.
    if (options->device != nullptr && (parse.pipes || paths.count > 0)) {
        snprintf(problem, problem_size, "--device drives the board itself: no pipes with it");
        return command_request::usage_error;
    }
    // Waits for the whole line too, so that --max-change may stand before --compare.
    if (parse.max_change && options->compare_path == nullptr) {
        snprintf(problem, problem_size, "--max-change is the comparison's: it needs --compare");
        return command_request::usage_error;
    }
    // An empty path that was given is an error, not a wish for the default, so this comes before
    // the defaults are filled in.
    for (std::size_t i = 0; i < paths.count; ++i) {
        const char* const path = paths.given[i];
        if (*path == '\0') {
            snprintf(problem, problem_size, "%s is empty", i == 0 ? "COMMAND_PIPE" : "REPLY_PIPE");
            return command_request::usage_error;
        }
    }
    // One path alone names the command pipe and leaves the reply pipe at its default. With
    // --device both defaults are set all the same, so it is a device that is not null that tells
    // the two ways apart.
    options->command_pipe = paths.count >= 1 ? paths.given[0] : default_command_pipe;
    options->reply_pipe = paths.count >= 2 ? paths.given[1] : default_reply_pipe;
    // Comes last, so that the options it is given already hold the final pipe paths.
    if (!outputs_apart(*options, problem, problem_size)) {
        return command_request::usage_error;
    }
    return command_request::run;
}

void print_check_usage(std::FILE* out)
{
    // The names of the quick rules are formatted from the rules themselves, so the help text
    // follows them.
    char quick[160];
    format_quick_rules(quick, sizeof quick);
    // The arguments after the text follow its conversions in order: the two default pipes, the
    // quick rules, then the default for --max-change.
    fprintf(out,
            "Usage: kvo-check [OPTION...] [--pipes] [COMMAND_PIPE [REPLY_PIPE]]\n"
            "       kvo-check [OPTION...] --device DEVICE [--baud N]\n"
            "Checks that a board speaks the protocol and keeps time, rule by rule.\n"
            "  COMMAND_PIPE     written with the commands, read by the board (default %s)\n"
            "  REPLY_PIPE       read for the board's replies and events (default %s)\n"
            "  --device DEVICE  drive a board on a serial line, e.g. /dev/serial/by-id/usb-...-if02,\n"
            "                   or rfc2217://HOST:PORT or tcp://HOST:PORT for one that ser2net offers\n"
            "                   (rfc2217:///PATH, tcp:///PATH: on a UNIX socket, an ssh forward's)\n"
            "  -b, --baud N     its line speed (default 115200)\n"
            "  --quick          runs %s only\n"
            "  --fresh          the board has just been reset: its first LED event must be 'o'\n"
            "  --tolerance PCT  how far a period may be off, in percent (default 5)\n"
            "  --for DURATION   after the rules, drive the board on for DURATION (90s, 10m, 8h),\n"
            "                   every fault a failure, its figures minute by minute\n"
            "  --compare OLD.json  set each figure beside a report before, judged against both\n"
            "                   runs' noise: status 1 when one got worse\n"
            "  --max-change PCT the least change that counts, in percent of a figure's scale\n"
            "                   (default %g)\n",
            default_command_pipe, default_reply_pipe, quick, max_change_default_percent);
    // Two spaces, 15 columns and two spaces put each report's help at the same column as the lines
    // above, where --device DEVICE fills the 15 exactly.
    for (const report_option& report : report_options) {
        char option[32];
        snprintf(option, sizeof option, "--%s FILE", report.name);
        fprintf(out, "  %-15s  %s\n", option, report.help);
    }
    fputs("  -h, --help       this text, and nothing else done\n"
          "  --version        the version\n"
          "Exit status: 0 every rule passed, 1 a rule failed, 2 a usage error or a refused pipe\n"
          "or device, 3 no board answered.\n",
          out);
}
