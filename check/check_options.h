// kvo-check's command line, parsed into a plain record without opening anything, so that every
// case is tested apart from the program; and the usage text that tells it. How a command line is
// read is command_line.h's.
#pragma once

#include "board_address.h"
#include "check_exporters.h"
#include "command_line.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include <termios.h>

/// What the command line asks for.
struct check_options {
    const char* device = nullptr;        ///< --device: the board on a serial line or the network; null on the pipes
    board_address board;                 ///< --device read: a device path, or rfc2217:// or tcp://
    const char* command_pipe = nullptr;  ///< written with the commands; the default when not named
    const char* reply_pipe = nullptr;    ///< read for replies and events; the default when not named
    bool quick = false;                  ///< --quick: the rules of check_rules.h marked quick
    bool fresh = false;                  ///< --fresh: the board has just been reset, its LED as after its start
    double tolerance_percent = 5;        ///< --tolerance PCT
    /// --junit FILE, --json FILE, --html FILE...: by report_options' rows, nullptr for one not asked for
    std::array<const char*, report_options.size()> report_paths{};
    unsigned baud = 115200;              ///< --baud N, on the device or rfc2217://
    speed_t speed = B115200;
    long long for_us = 0;                ///< --for DURATION: the long run's, after the rules; 0 for none
    const char* compare_path = nullptr;  ///< --compare OLD.json: a report before, to set this run beside
    double max_change_percent = 2;       ///< --max-change PCT: the least change that counts (check_compare.h)
};

/// Parses argv as parse_command_line does: options anywhere before "--", each by its whole name
/// ("--tolerance 2.5" or "--tolerance=2.5"). run fills in `options`; on a usage error, the first
/// in argv's order, one line (without the program's name) goes into `problem`. Two report options
/// that name one file are an error too (check_output_files.h: the paths are looked at, not opened).
command_request parse_check_options(int argc, const char* const argv[], check_options* options, char* problem,
                                    std::size_t problem_size);

/// The usage text.
void print_check_usage(std::FILE* out);
