#include "check_options.h"

#include "baud_rates.h"
#include "kvo_protocol.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

namespace {

constexpr std::array<option, 10> long_options{{
    {"pipes", no_argument, nullptr, 'p'},
    {"device", required_argument, nullptr, 'd'},
    {"baud", required_argument, nullptr, 'b'},
    {"quick", no_argument, nullptr, 'q'},
    {"tolerance", required_argument, nullptr, 't'},
    {"junit", required_argument, nullptr, 'j'},
    {"json", required_argument, nullptr, 'J'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

// The option that `arg` names by its whole name ("-h", "--NAME", "--NAME=VALUE" for one that takes
// a value), or null: getopt_long would also take an abbreviation, which a script must not lean on.
const option* option_written(const char* arg)
{
    if (strcmp(arg, "-h") == 0) {
        return &long_options[7];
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

// A percentage above 0 and below 100, in plain decimal ("5", "2.5").
bool parse_percent(const char* text, double* value)
{
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    const double parsed = strtod(text, &end);
    if (*end != '\0' || !(parsed > 0 && parsed < 100)) {
        return false;
    }
    *value = parsed;
    return true;
}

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

bool take_value(int code, const char* value, check_options* options, char* problem, std::size_t size)
{
    switch (code) {
    case 'd':
    case 'j':
    case 'J':
        if (value[0] == '\0') {
            snprintf(problem, size, "--%s needs a %s", code == 'd' ? "device" : code == 'j' ? "junit" : "json",
                     code == 'd' ? "device" : "file name");
            return false;
        }
        (code == 'd' ? options->device : code == 'j' ? options->junit_path : options->json_path) = value;
        return code != 'd' || parse_board_address(value, &options->board, problem, size);
    case 't':
        if (!parse_percent(value, &options->tolerance_percent)) {
            snprintf(problem, size, "--tolerance %s: not a percentage above 0 and below 100", value);
            return false;
        }
        return true;
    default:
        if (!parse_unsigned(value, &options->baud) || !baud_speed(options->baud, &options->speed)) {
            snprintf(problem, size, "--baud %s: not a standard serial speed (such as 9600, 115200 or 921600)", value);
            return false;
        }
        return true;
    }
}

}  // namespace

check_request parse_check_options(int argc, const char* const argv[], check_options* options, char* problem,
                                  std::size_t problem_size)
{
    *options = check_options{};
    problem[0] = '\0';
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        return check_request::help;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        return check_request::version;
    }
    const char* paths[2] = {nullptr, nullptr};
    int path_count = 0;
    bool pipes = false;
    const auto take_path = [&](const char* path) {
        if (path_count == 2) {
            snprintf(problem, problem_size, "too many arguments: '%s'", path);
            return false;
        }
        paths[path_count++] = path;
        return true;
    };
    // "-": every argument in its order (no permutation), a path as "option" 1; ":": a missing
    // value told apart from an unknown option; no message of getopt_long's own.
    opterr = 0;
    optind = 0;
    char* const* const args = const_cast<char* const*>(argv);
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        const int got = getopt_long(argc, args, "-:h", long_options.data(), nullptr);
        if (got == -1) {
            break;
        }
        if (got == 1) {
            if (!take_path(optarg)) {
                return check_request::usage_error;
            }
            continue;
        }
        const option* const known = option_written(argv[at]);
        if (known == nullptr) {
            snprintf(problem, problem_size, "unknown option '%s'", argv[at]);
            return check_request::usage_error;
        }
        if (known->val == 'h' || known->val == 'V') {
            snprintf(problem, problem_size, "%s stands alone", argv[at]);
            return check_request::usage_error;
        }
        if (got == ':') {
            snprintf(problem, problem_size, "--%s needs a value", known->name);
            return check_request::usage_error;
        }
        if (known->val == 'p') {
            pipes = true;
        } else if (known->val == 'q') {
            options->quick = true;
        } else if (!take_value(known->val, optarg, options, problem, problem_size)) {
            return check_request::usage_error;
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (!take_path(argv[i])) {
            return check_request::usage_error;
        }
    }
    if (options->device != nullptr && (pipes || path_count > 0)) {
        snprintf(problem, problem_size, "--device drives the board itself: no pipes with it");
        return check_request::usage_error;
    }
    for (int i = 0; i < path_count; ++i) {
        if (paths[i][0] == '\0') {
            snprintf(problem, problem_size, "%s is empty", i == 0 ? "COMMAND_PIPE" : "REPLY_PIPE");
            return check_request::usage_error;
        }
    }
    options->command_pipe = path_count >= 1 ? paths[0] : default_command_pipe;
    options->reply_pipe = path_count >= 2 ? paths[1] : default_reply_pipe;
    return check_request::run;
}

void print_check_usage(std::FILE* out)
{
    fprintf(out,
            "Usage: kvo-check [OPTION...] [--pipes] [COMMAND_PIPE [REPLY_PIPE]]\n"
            "       kvo-check [OPTION...] --device DEVICE [--baud N]\n"
            "Checks that a board speaks the protocol and keeps time, rule by rule.\n"
            "  COMMAND_PIPE     written with the commands, read by the board (default %s)\n"
            "  REPLY_PIPE       read for the board's replies and events (default %s)\n"
            "  --device DEVICE  drive a board on a serial line, e.g. /dev/serial/by-id/usb-...-if02,\n"
            "                   or rfc2217://HOST:PORT or tcp://HOST:PORT for one that ser2net offers\n"
            "  --baud N         its line speed (default 115200)\n"
            "  --quick          the bytes, the order, the alternation and periods 1 and 3 only\n"
            "  --tolerance PCT  how far a period may be off, in percent (default 5)\n"
            "  --junit FILE     the report as JUnit XML as well\n"
            "  --json FILE      the report as JSON as well\n"
            "  -h, --help       this text, and nothing else done\n"
            "  --version        the version\n"
            "Exit status: 0 every rule passed, 1 a rule failed, 2 a usage error or a refused pipe\n"
            "or device, 3 no board answered.\n",
            default_command_pipe, default_reply_pipe);
}
