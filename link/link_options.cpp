#include "link_options.h"

#include "baud_rates.h"
#include "kvo_protocol.h"

#include <array>
#include <cstring>

#include <getopt.h>

namespace {

// Digits only, no sign, no blank, at most nine of them: strtoul would take " +9600" and wrap "-1".
bool parse_unsigned(const char* text, unsigned* value)
{
    unsigned result = 0;
    std::size_t digits = 0;
    for (const char* c = text; *c != '\0'; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits == 9) {
            return false;
        }
        result = result * 10 + static_cast<unsigned>(*c - '0');
    }
    *value = result;
    return digits > 0;
}

link_request take_baud(const char* text, link_options* options, char* problem, std::size_t size)
{
    unsigned baud = 0;
    if (!parse_unsigned(text, &baud) || !baud_speed(baud, &options->speed)) {
        snprintf(problem, size, "--baud %s: not a standard serial speed (such as 9600, 115200 or 921600)", text);
        return link_request::bad_baud;
    }
    options->baud = baud;
    return link_request::run;
}

// The options by name, as getopt_long wants them; take_value knows each by its code. -h is the
// short form of --help.
constexpr std::array<option, 6> long_options{{
    {"baud", required_argument, nullptr, 'b'},
    {"trace", required_argument, nullptr, 't'},
    {"vcd", required_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};
constexpr std::size_t help_option = 3;
static_assert(long_options[help_option].val == 'h', "-h is --help");

// The option that `arg` names by its whole name: "-h", "--NAME", or "--NAME=VALUE" for one that
// takes a value. Null for anything else that starts with "-".
const option* option_written(const char* arg)
{
    if (strcmp(arg, "-h") == 0) {
        return &long_options[help_option];
    }
    if (strncmp(arg, "--", 2) != 0) {
        return nullptr;
    }
    const char* const name = arg + 2;
    const char* const equals = strchr(name, '=');
    const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - name) : strlen(name);
    for (const option& known : long_options) {
        if (known.name != nullptr && strlen(known.name) == length && strncmp(known.name, name, length) == 0) {
            return equals == nullptr || known.has_arg == required_argument ? &known : nullptr;
        }
    }
    return nullptr;
}

// The value of --baud, --trace or --vcd (by its code in long_options).
link_request take_value(int code, const char* value, link_options* options, char* problem, std::size_t size)
{
    if (code == 'b') {
        return take_baud(value, options, problem, size);
    }
    const char* const name = code == 't' ? "--trace" : "--vcd";
    if (value[0] == '\0') {
        snprintf(problem, size, "%s needs a file name", name);
        return link_request::usage_error;
    }
    (code == 't' ? options->trace_path : options->vcd_path) = value;
    return link_request::run;
}

// DEVICE, COMMAND_PIPE and REPLY_PIPE as they come.
struct path_list {
    const char* given[3] = {nullptr, nullptr, nullptr};
    int count = 0;
};

// False, with the problem said, for a fourth path.
bool take_path(path_list* paths, const char* path, char* problem, std::size_t size)
{
    if (paths->count == 3) {
        snprintf(problem, size, "too many arguments: '%s'", path);
        return false;
    }
    paths->given[paths->count++] = path;
    return true;
}

}  // namespace

link_request parse_link_options(int argc, const char* const argv[], link_options* options, char* problem,
                                std::size_t problem_size)
{
    *options = link_options{};
    problem[0] = '\0';
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        return link_request::help;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        return link_request::version;
    }
    path_list paths;
    // "-" first: every argument in its order, a path as "option" 1, so that the first fault met is
    // the one said and argv is left as it is (getopt_long writes into it only to permute it, which
    // "-" turns off). ":" next: a missing value told apart from an unknown option. No message of
    // getopt_long's own: the link says every one itself. optind 0 starts glibc's parse afresh,
    // also after one that stopped inside an argument.
    opterr = 0;
    optind = 0;
    // Only getopt_long's signature wants them writable; in this order it writes none of them.
    char* const* const args = const_cast<char* const*>(argv);
    for (;;) {
        // The argument getopt_long looks at: each turn ends with it (or the value after it) taken.
        const int at = optind == 0 ? 1 : optind;
        const int got = getopt_long(argc, args, "-:h", long_options.data(), nullptr);
        if (got == -1) {
            break;
        }
        if (got == 1) {
            if (!take_path(&paths, optarg, problem, problem_size)) {
                return link_request::usage_error;
            }
            continue;
        }
        // getopt_long also takes an abbreviation (--bau) and letters after -h: the link knows an
        // option by its whole name only, as it is written in the argument.
        const option* const known = option_written(argv[at]);
        if (known == nullptr) {
            snprintf(problem, problem_size, "unknown option '%s'", argv[at]);
            return link_request::usage_error;
        }
        if (known->has_arg == no_argument) {
            snprintf(problem, problem_size, "%s stands alone", argv[at]);
            return link_request::usage_error;
        }
        if (got == ':') {
            snprintf(problem, problem_size, "--%s needs a value", known->name);
            return link_request::usage_error;
        }
        const link_request taken = take_value(known->val, optarg, options, problem, problem_size);
        if (taken != link_request::run) {
            return taken;
        }
    }
    // After "--" the rest are paths, whatever they look like.
    for (int i = optind; i < argc; ++i) {
        if (!take_path(&paths, argv[i], problem, problem_size)) {
            return link_request::usage_error;
        }
    }
    if (paths.count == 0 || paths.given[0][0] == '\0') {
        snprintf(problem, problem_size, paths.count == 0 ? "missing DEVICE" : "DEVICE is empty");
        return link_request::usage_error;
    }
    options->device = paths.given[0];
    if (!parse_board_address(options->device, &options->board, problem, problem_size)) {
        return link_request::usage_error;
    }
    options->command_pipe = paths.count >= 2 ? paths.given[1] : default_command_pipe;
    options->reply_pipe = paths.count >= 3 ? paths.given[2] : default_reply_pipe;
    return link_request::run;
}

void print_link_usage(std::FILE* out)
{
    fprintf(out,
            "Usage: kvo-link [--baud N] [--trace FILE] [--vcd FILE] DEVICE [COMMAND_PIPE [REPLY_PIPE]]\n"
            "Joins a board on the serial line DEVICE to a controller's two named pipes.\n"
            "  DEVICE        the board's serial device, e.g. /dev/serial/by-id/usb-...-if02, or\n"
            "                rfc2217://HOST:PORT or tcp://HOST:PORT for one that ser2net offers\n"
            "  COMMAND_PIPE  read for commands, which go to the board (default %s)\n"
            "  REPLY_PIPE    written with every byte from the board (default %s)\n"
            "  --baud N      line speed (default 115200)\n"
            "  --trace FILE  one line per byte and per unplug and replug; - for standard error\n"
            "  --vcd FILE    the same as a waveform (Value Change Dump)\n"
            "  -h, --help    this text, and nothing else done\n"
            "  --version     the version\n",
            default_command_pipe, default_reply_pipe);
}
