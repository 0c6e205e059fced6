// The command line of a host program with options (kvo-link, kvo-check): its long options by their
// whole names, and a letter for those that have one, from a table of the program's own, read in argv's order without moving any
// argument, so that the first fault met is the one said; its paths as pointers into argv; the
// numbers its options take; and the two lines that answer a bad command line. Nothing is allocated.
// The controller and the simulator take no option but --help, -h or --version alone
// (program_info.h): for them every other word, one with a dash included, is a path.
#pragma once

#include "program_info.h"

#include <array>
#include <cstddef>
#include <span>

/// One long option of a program.
struct command_option {
    const char* name;  ///< the whole name without its dashes, e.g. "baud"
    bool takes_value;  ///< "--NAME VALUE" or "--NAME=VALUE"; otherwise "--NAME" alone
    int code;          ///< what the program knows it by
    char letter = 0;   ///< its short form, "-L VALUE" or "-LVALUE" ("-L" alone); 0 for none
};

/// Whether `letter` can be an option's short form: a letter or a digit, and not 'h' (-h is help).
constexpr bool option_letter_valid(char letter)
{
    return letter != 'h' && ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') ||
                             (letter >= '0' && letter <= '9'));
}

/// The most options a program's table holds; --help, -h and --version, which every program
/// takes, come on top.
constexpr std::size_t command_options_max = 12;

/// The most paths a program takes.
constexpr std::size_t command_paths_max = 3;

/// What a command line asks for.
enum class command_request {
    run,          ///< every option is taken, the paths are given back
    help,         ///< --help or -h alone: the usage on stdout
    version,      ///< --version alone
    usage_error,  ///< `problem` says what is wrong
};

/// Takes one option met in argv's order into the program's record: `value` is null for an option
/// that takes none. False, with a one-line `problem` written, stops the parse as a usage error.
using command_option_taker = bool (*)(void* record, int code, const char* value, char* problem,
                                      std::size_t problem_size);

/// What a program's command line takes.
struct command_grammar {
    std::span<const command_option> options;
    std::size_t paths_max;  ///< a path beyond these is "too many arguments"
    command_option_taker take;
};

/// Whether a grammar can be parsed: at most command_options_max options, each with a name of its
/// own, whole (neither empty nor with a dash in front or an '=' in it) and neither "help" nor
/// "version", a code of its own, and no letter or a valid one of its own; at most
/// command_paths_max paths; a taker. For static_assert.
constexpr bool command_grammar_valid(const command_grammar& grammar)
{
    if (grammar.options.size() > command_options_max || grammar.paths_max > command_paths_max ||
        grammar.take == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < grammar.options.size(); ++i) {
        const command_option& one = grammar.options[i];
        if (one.name == nullptr || one.name[0] == '\0' || one.name[0] == '-' || same_text(one.name, "help") ||
            same_text(one.name, "version")) {
            return false;
        }
        for (const char* c = one.name; *c != '\0'; ++c) {
            if (*c == '=') {
                return false;
            }
        }
        if (one.letter != 0 && !option_letter_valid(one.letter)) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (same_text(grammar.options[j].name, one.name) || grammar.options[j].code == one.code ||
                (one.letter != 0 && grammar.options[j].letter == one.letter)) {
                return false;
            }
        }
    }
    return true;
}

/// The paths in the order given, as pointers into argv.
struct command_paths {
    std::array<const char*, command_paths_max> given{};
    std::size_t count = 0;
};

/// Parses argv with getopt_long, in order and without moving any argument. "--help" or "-h" as
/// the one argument is help, "--version" version; beside any other argument they stand alone, a
/// usage error. Options come anywhere before "--", each by its whole name ("--baud 9600" or
/// "--baud=9600"), never cut short, or by its letter, one to an argument ("-b 9600" or "-b9600");
/// each is given to the grammar's taker as it comes. Every other argument, and every one after
/// "--", is a path. On a usage error, the first in argv's order, one line without the program's
/// name goes into `problem`: "unknown option '--bogus'", "--baud needs a value" ("-b needs a
/// value"), "--help stands alone", "too many arguments: 'x'", or the taker's own. A grammar that
/// is not command_grammar_valid is a usage error too.
command_request parse_command_line(int argc, const char* const argv[], const command_grammar& grammar, void* record,
                                   command_paths* paths, char* problem, std::size_t problem_size);

/// Reads an option's number: digits only (no sign, no blank), one to nine of them, so that no
/// value wraps. False for anything else, `value` then untouched.
bool parse_unsigned(const char* text, unsigned* value);

/// Writes the answer to a bad command line, "PROGRAM: PROBLEM\nTry 'PROGRAM --help'.\n", into
/// `text` (NUL-terminated, truncated to `size`), PROBLEM shown as text_escape.h shows a text from
/// outside. Returns what snprintf returns.
int format_usage_error(char* text, std::size_t size, const char* program, const char* problem);

/// Room for a problem, and for the answer that holds one.
constexpr std::size_t command_problem_capacity = 256;
constexpr std::size_t usage_error_capacity = command_problem_capacity + 128;

/// Prints that answer on standard error.
void print_usage_error(const char* program, const char* problem);
