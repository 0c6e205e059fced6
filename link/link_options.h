// The link's command line: options, positional paths and the line speed, parsed into a plain
// record without opening anything, so that every case is tested apart from the program; and the
// usage text that tells them.
#pragma once

#include "board_address.h"

#include <cstddef>
#include <cstdio>

#include <termios.h>

/// What the command line asks for.
struct link_options {
    const char* device = nullptr;        ///< the board's address as given (required)
    board_address board;                 ///< the same read: a device path, or rfc2217:// or tcp://
    const char* command_pipe = nullptr;  ///< read for commands; the default when not named
    const char* reply_pipe = nullptr;    ///< written with the board's bytes; the default when not named
    const char* trace_path = nullptr;    ///< --trace FILE, "-" for standard error; null without
    const char* vcd_path = nullptr;      ///< --vcd FILE; null without
    unsigned baud = 115200;              ///< the speed as a number, for messages
    speed_t speed = B115200;             ///< the same as a termios constant
};

enum class link_request {
    run,          ///< `options` is filled in
    help,         ///< --help or -h alone: print the usage on stdout
    version,      ///< --version alone
    usage_error,  ///< `problem` says what is wrong; the usage goes to stderr
    bad_baud,     ///< --baud names no standard speed; `problem` says so
};

/// Parses argv with getopt_long, in order and without moving any argument. Options may come
/// anywhere before "--", each by its whole name ("--baud N" or "--baud=N"); the paths stay pointers
/// into argv. On an error, the first in argv's order, a one-line description (without the
/// program's name) goes into `problem`. A network DEVICE of the wrong shape is a usage error.
link_request parse_link_options(int argc, const char* const argv[], link_options* options, char* problem,
                                std::size_t problem_size);

/// The usage text, naming the device and both pipes in order with their defaults.
void print_link_usage(std::FILE* out);
