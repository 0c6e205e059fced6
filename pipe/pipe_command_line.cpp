/*
 * Builds the help and version texts of a program that takes two FIFO paths, and prints one of them
 * when the command line asks for it. The wording is shared; names, roles and default paths come
 * from the caller's program_usage.
 */
#include "pipe_command_line.h"

#include "kvo_version.h"

#include <cstdio>

// The arguments must stay in the order of the placeholders: the program name goes in twice, once
// per synopsis line. The result is snprintf's: the length the full text needs, even if it was cut.
int format_usage(char* text, std::size_t size, const program_usage& usage)
{
    return snprintf(text, size,
                    "Usage: %s [%s [%s]]\n"
                    "       %s --help | -h | --version\n"
                    "%s\n"
                    "  %-13s the FIFO %s (default %s)\n"
                    "  %-13s the FIFO %s (default %s)\n"
                    "Both must exist and be the user's own, with no access for anybody else:\n"
                    "make them with mkfifo -m 600. A character device (a serial port) may stand in\n"
                    "for either, or be both.\n",
                    usage.program, usage.first.name, usage.second.name, usage.program, usage.summary,
                    usage.first.name, usage.first.role, usage.first.default_path, usage.second.name,
                    usage.second.role, usage.second.default_path);
}

int format_version(char* text, std::size_t size, const char* program)
{
    return snprintf(text, size, "%s %s\n", program, KVO_VERSION);
}

// Returns true when a text was printed and false, with no output, when nothing was asked for, so
// the caller can tell whether to go on.
bool print_requested_info(int argc, const char* const* argv, const program_usage& usage)
{
    const info_request request = requested_info(argc, argv);
    if (request == info_request::none) {
        return false;
    }
    char text[info_text_capacity];
    if (request == info_request::help) {
        format_usage(text, sizeof text, usage);
    } else {
        format_version(text, sizeof text, usage.program);
    }
    fputs(text, stdout);
    return true;
}
