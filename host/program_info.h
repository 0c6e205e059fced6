// What a host program says about itself: its version, which every one prints for --version, and
// the usage text of the controller and the simulator, whose command line is two optional pipe
// paths, read end first, or one of the three options that print something and open nothing.
#pragma once

#include <cstddef>

/// What a command line asks for besides running: an option counts only as the one argument, so
/// that every other argument is a path (a file named "--help" is given as "./--help").
enum class info_request { none, help, version };

/// Whether `a` and `b` hold the same text; usable in a constant expression.
constexpr bool same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

/// help for "--help" or "-h" as the one argument, version for "--version", none for anything else.
constexpr info_request requested_info(int argc, const char* const* argv)
{
    if (argc != 2) {
        return info_request::none;
    }
    if (same_text(argv[1], "--help") || same_text(argv[1], "-h")) {
        return info_request::help;
    }
    return same_text(argv[1], "--version") ? info_request::version : info_request::none;
}

/// One of the two pipe arguments, as the usage text names it.
struct pipe_argument {
    const char* name;          ///< e.g. "REPLY_PIPE"
    const char* role;          ///< what the program does with it, e.g. "read, from the board"
    const char* default_path;  ///< from kvo_protocol.h
};

/// What the usage text of a program on the two pipes says: its name, one line on what it does,
/// its two pipes in the order the command line takes them.
struct pipe_program_usage {
    const char* program;
    const char* summary;
    pipe_argument first;
    pipe_argument second;
};

/// Writes the usage text for `usage` into `text` (NUL-terminated, truncated to `size`). Returns
/// what snprintf returns: the length the whole text has.
int format_pipe_program_usage(char* text, std::size_t size, const pipe_program_usage& usage);

/// Writes "<program> <version>\n", the version being the project's. Returns as
/// format_pipe_program_usage.
int format_version(char* text, std::size_t size, const char* program);

/// Room for either text of the programs.
constexpr std::size_t info_text_capacity = 1024;

/// Prints "<program> <version>" on stdout.
void print_version(const char* program);

/// When the command line asks for the usage or the version: prints it on stdout and returns true.
/// Otherwise prints nothing and returns false.
bool print_requested_info(int argc, const char* const* argv, const pipe_program_usage& usage);
