#include "link_options.h"

#include "baud_rates.h"
#include "kvo_protocol.h"
#include "output_identity.h"

#include <array>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The options by their whole names, as the command line takes them, and -b, the letter other serial
// terminals give the speed; take_link_option knows each by its code.
constexpr std::array<command_option, 3> link_option_table{{
    {"baud", true, 'b', 'b'},
    {"trace", true, 't'},
    {"vcd", true, 'v'},
}};

// The value of --baud, --trace or --vcd (by its code in link_option_table).
bool take_link_option(void* record, int code, const char* value, char* problem, std::size_t size)
{
    link_options* const options = static_cast<link_options*>(record);
    if (code == 'b') {
        return take_baud_value(value, &options->baud, &options->speed, problem, size);
    }
    // With 'b' dealt with, a code other than 't' counts as --vcd from here on, so a further option
    // needs its own branch above.
    const char* const name = code == 't' ? "--trace" : "--vcd";
    // "--trace=" arrives here as an empty value; an empty --baud is left to take_baud_value.
    if (value[0] == '\0') {
        snprintf(problem, size, "%s needs a file name", name);
        return false;
    }
    (code == 't' ? options->trace_path : options->vcd_path) = value;
    return true;
}

// DEVICE, COMMAND_PIPE and REPLY_PIPE, in that order.
constexpr command_grammar link_grammar{link_option_table, 3, take_link_option};
// A malformed table stops the build instead of failing on a user's command line.
static_assert(command_grammar_valid(link_grammar));

// What a trace path names: for "-", the file that standard error is, when it is one.
file_identity trace_identity(const char* path)
{
    if (strcmp(path, "-") != 0) {
        return identify_file(path);
    }
    file_identity identity;
    identity.path = path;
    struct stat info {};
    if (fstat(STDERR_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
        identity.looked = true;
        identity.exists = true;
        identity.dev = info.st_dev;
        identity.ino = info.st_ino;
    }
    return identity;
}

// The two records, each written a line at a time, would interleave in one file and spoil both:
// also a trace on standard error ("-") that is a file, and a waveform that names it.
bool records_apart(const link_options& options, char* problem, std::size_t size)
{
    if (options.trace_path == nullptr || options.vcd_path == nullptr) {
        return true;
    }
    const file_identity trace = trace_identity(options.trace_path);
    const file_identity vcd = identify_file(options.vcd_path);
    if (!same_file(trace, vcd) || (!trace.looked && strcmp(options.trace_path, "-") == 0)) {
        return true;
    }
    snprintf(problem, size, "--vcd %s is the file of --trace too: each record needs a file of its own",
             options.vcd_path);
    return false;
}

}  // namespace

command_request parse_link_options(int argc, const char* const argv[], link_options* options, char* problem,
                                   std::size_t problem_size)
{
    *options = link_options{};
    command_paths paths;
    const command_request request =
        parse_command_line(argc, argv, link_grammar, options, &paths, problem, problem_size);
    if (request != command_request::run) {
        return request;
    }
    const char* const device = paths.given[0];
    if (device == nullptr || *device == '\0') {
        snprintf(problem, problem_size, device == nullptr ? "missing DEVICE" : "DEVICE is empty");
        return command_request::usage_error;
    }
    options->device = device;
    if (!parse_board_address(options->device, &options->board, problem, problem_size)) {
        return command_request::usage_error;
    }
    options->command_pipe = paths.count >= 2 ? paths.given[1] : default_command_pipe;
    options->reply_pipe = paths.count >= 3 ? paths.given[2] : default_reply_pipe;
    return records_apart(*options, problem, problem_size) ? command_request::run : command_request::usage_error;
}

void print_link_usage(std::FILE* out)
{
    fprintf(out,
            "Usage: kvo-link [--baud N] [--trace FILE] [--vcd FILE] DEVICE [COMMAND_PIPE [REPLY_PIPE]]\n"
            "Joins a board on the serial line DEVICE to a controller's two named pipes.\n"
            "  DEVICE        the board's serial device, e.g. /dev/serial/by-id/usb-...-if02, or\n"
            "                rfc2217://HOST:PORT or tcp://HOST:PORT for one that ser2net offers\n"
            "                (rfc2217:///PATH, tcp:///PATH: on a UNIX socket, an ssh forward's)\n"
            "  COMMAND_PIPE  read for commands, which go to the board (default %s)\n"
            "  REPLY_PIPE    written with every byte from the board (default %s)\n"
            "  -b, --baud N  line speed (default 115200)\n"
            "  --trace FILE  one line per byte and per unplug and replug; - for standard error\n"
            "  --vcd FILE    the same as a waveform (Value Change Dump)\n"
            "  -h, --help    this text, and nothing else done\n"
            "  --version     the version\n",
            default_command_pipe, default_reply_pipe);
}
