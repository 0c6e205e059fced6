#include "command_line.h"

#include "text_escape.h"

#include <cstdio>
#include <cstring>

#include <getopt.h>

namespace {

// The options that every program takes. Their codes are never given to a taker.
constexpr std::array<command_option, 2> info_options{{
    {"help", false, 0},
    {"version", false, 0},
}};
constexpr const command_option* help_option = &info_options[0];

bool is_info(const command_option* known)
{
    return known == &info_options[0] || known == &info_options[1];
}

const command_option* named(std::span<const command_option> options, const char* name, std::size_t length)
{
    for (const command_option& known : options) {
        if (strlen(known.name) == length && strncmp(known.name, name, length) == 0) {
            return &known;
        }
    }
    return nullptr;
}

// The option that `arg` names by its letter: "-L", or "-LVALUE" for one that takes a value.
const command_option* letter_written(const char* arg, std::span<const command_option> options)
{
    for (const command_option& known : options) {
        if (known.letter != 0 && arg[1] == known.letter && (arg[2] == '\0' || known.takes_value)) {
            return &known;
        }
    }
    return nullptr;
}

// The option that `arg` names by its whole name or its letter: "-h", "--NAME", or "--NAME=VALUE"
// for one that takes a value; "-L" or "-LVALUE". Null for anything else that starts with "-":
// getopt_long would also take an abbreviation (--bau), letters after -h or letters run together
// (-qb), which a script must not lean on.
const command_option* option_written(const char* arg, std::span<const command_option> options)
{
    if (same_text(arg, "-h")) {
        return help_option;
    }
    if (arg[0] == '-' && arg[1] != '-' && arg[1] != '\0') {
        return letter_written(arg, options);
    }
    if (strncmp(arg, "--", 2) != 0) {
        return nullptr;
    }
    const char* const name = arg + 2;
    const char* const equals = strchr(name, '=');
    const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - name) : strlen(name);
    const command_option* known = named(options, name, length);
    if (known == nullptr) {
        known = named(info_options, name, length);
    }
    return known != nullptr && (equals == nullptr || known->takes_value) ? known : nullptr;
}

// False, with the problem said, for a path beyond the grammar's.
bool take_path(command_paths* paths, std::size_t paths_max, const char* path, char* problem, std::size_t size)
{
    if (paths->count == paths_max) {
        snprintf(problem, size, "too many arguments: '%s'", path);
        return false;
    }
    paths->given[paths->count++] = path;
    return true;
}

// The getopt_long value of every long option: which one it was, option_written tells from the
// argument itself.
constexpr int long_option_met = 0;

// "-" and ":" (see below), "h", then each letter, with ":" after one that takes a value.
using short_options = std::array<char, 3 + 2 * command_options_max + 1>;

short_options short_options_of(std::span<const command_option> options)
{
    short_options letters{'-', ':', 'h'};
    std::size_t filled = 3;
    for (const command_option& one : options) {
        if (one.letter != 0) {
            letters[filled++] = one.letter;
            if (one.takes_value) {
                letters[filled++] = ':';
            }
        }
    }
    return letters;
}

}  // namespace

command_request parse_command_line(int argc, const char* const argv[], const command_grammar& grammar, void* record,
                                   command_paths* paths, char* problem, std::size_t problem_size)
{
    *paths = command_paths{};
    problem[0] = '\0';
    if (!command_grammar_valid(grammar)) {
        snprintf(problem, problem_size, "the program's table of options is not valid");
        return command_request::usage_error;
    }
    switch (requested_info(argc, argv)) {
    case info_request::help:
        return command_request::help;
    case info_request::version:
        return command_request::version;
    case info_request::none:
        break;
    }
    // The program's options, then --help and --version, then the zeroed entry that ends them.
    std::array<option, command_options_max + info_options.size() + 1> long_options{};
    std::size_t filled = 0;
    for (const std::span<const command_option> part : {grammar.options, std::span<const command_option>(info_options)}) {
        for (const command_option& one : part) {
            long_options[filled++] = {one.name, one.takes_value ? required_argument : no_argument, nullptr,
                                      long_option_met};
        }
    }
    const short_options letters = short_options_of(grammar.options);
    // "-" first: every argument in its order, a path as "option" 1, so that the first fault met is
    // the one said and argv is left as it is (getopt_long writes into it only to permute it, which
    // "-" turns off). ":" next: a missing value told apart from an unknown option. No message of
    // getopt_long's own: the program says every one itself. optind 0 starts glibc's parse afresh,
    // also after one that stopped inside an argument.
    opterr = 0;
    optind = 0;
    // Only getopt_long's signature wants them writable; in this order it writes none of them.
    char* const* const args = const_cast<char* const*>(argv);
    for (;;) {
        // The argument getopt_long looks at: each turn ends with it (or the value after it) taken.
        const int at = optind == 0 ? 1 : optind;
        const int got = getopt_long(argc, args, letters.data(), long_options.data(), nullptr);
        if (got == -1) {
            break;
        }
        if (got == 1) {
            if (!take_path(paths, grammar.paths_max, optarg, problem, problem_size)) {
                return command_request::usage_error;
            }
            continue;
        }
        const command_option* const known = option_written(argv[at], grammar.options);
        if (known == nullptr) {
            snprintf(problem, problem_size, "unknown option '%s'", argv[at]);
            return command_request::usage_error;
        }
        if (is_info(known)) {
            snprintf(problem, problem_size, "%s stands alone", argv[at]);
            return command_request::usage_error;
        }
        if (got == ':') {
            if (argv[at][1] == '-') {
                snprintf(problem, problem_size, "--%s needs a value", known->name);
            } else {
                snprintf(problem, problem_size, "-%c needs a value", known->letter);
            }
            return command_request::usage_error;
        }
        if (!grammar.take(record, known->code, known->takes_value ? optarg : nullptr, problem, problem_size)) {
            return command_request::usage_error;
        }
    }
    // After "--" the rest are paths, whatever they look like.
    for (int i = optind; i < argc; ++i) {
        if (!take_path(paths, grammar.paths_max, argv[i], problem, problem_size)) {
            return command_request::usage_error;
        }
    }
    return command_request::run;
}

// Digits only: strtoul would take " +9600" and wrap "-1".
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
    if (digits == 0) {
        return false;
    }
    *value = result;
    return true;
}

int format_usage_error(char* text, std::size_t size, const char* program, const char* problem)
{
    // The problem quotes what was typed, which may hold a terminal's controls.
    return snprintf(text, size, "%s: %s\nTry '%s --help'.\n", program, shown(problem).text, program);
}

void print_usage_error(const char* program, const char* problem)
{
    char text[usage_error_capacity];
    format_usage_error(text, sizeof text, program, problem);
    fputs(text, stderr);
}
