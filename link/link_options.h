// The link's command line: options, positional paths and the line speed, parsed into a plain
// record without opening anything, so that every case is tested apart from the program; and the
// usage text that tells them. How a command line is read is command_line.h's.
#pragma once

#include "board_address.h"
#include "command_line.h"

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

/// Parses argv as parse_command_line does: options anywhere before "--", each by its whole name
/// ("--baud N" or "--baud=N"); the paths stay pointers into argv. run fills in `options`; on a
/// usage error, the first in argv's order, a one-line description (without the program's name)
/// goes into `problem`: also for a bad --baud, no DEVICE, a network DEVICE of the wrong shape, or
/// --trace and --vcd naming one file (same_file, output_identity.h; only a look, nothing opened):
/// "--vcd PATH is the file of --trace too: each record needs a file of its own".
command_request parse_link_options(int argc, const char* const argv[], link_options* options, char* problem,
                                   std::size_t problem_size);

/// The usage text, naming the device and both pipes in order with their defaults.
void print_link_usage(std::FILE* out);
