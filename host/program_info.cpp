/*
 * Builds the texts a program prints about itself and sends them to stdout. The format functions
 * only fill a caller's buffer, so a test can check them without capturing output, while the print
 * functions bring a buffer of info_text_capacity and pass it to fputs. A true return from
 * print_requested_info means the request has been answered.
 */
#include "program_info.h"

#include "kvo_version.h"

#include <cstdio>

int format_pipe_program_usage(char* text, std::size_t size, const pipe_program_usage& usage)
{
    // The name column is padded to 13 characters: "FIRST_PIPE" gets three spaces after it, and a
    // longer name shifts its line instead of being cut. Arguments must keep the order of the
    // conversions, with the program name passed twice.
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

void print_version(const char* program)
{
    char text[info_text_capacity];
    format_version(text, sizeof text, program);
    fputs(text, stdout);
}

bool print_requested_info(int argc, const char* const* argv, const pipe_program_usage& usage)
{
    const info_request request = requested_info(argc, argv);
    if (request == info_request::none) {
        return false;
    }
    if (request == info_request::version) {
        print_version(usage.program);
        return true;
    }
    char text[info_text_capacity];
    format_pipe_program_usage(text, sizeof text, usage);
    fputs(text, stdout);
    return true;
}
