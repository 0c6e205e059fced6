// A report that kvo-check wrote before (its JSON file), read back for --compare: what the run was
// (the program, the report's format, the version, the board, its road, quick or full) and, rule
// by rule, the figures of the samples it carries. Only what a comparison needs is kept, in fixed
// room: the samples stream into their mean and deviation as they are read. The text is a file
// from outside: anything that is not the form this version writes is refused with its reason.
#pragma once

#include "check_report.h"
#include "check_result.h"
#include "check_rules.h"

#include <array>
#include <cstddef>

/// The form of the JSON file: a report of another form is not compared.
constexpr int report_format_version = 1;

/// Room for the board's text as the JSON file writes it between its quotes: each byte of the
/// longest a report holds as "\\xNN", and one more, so that a longer text that is cut to this
/// room still differs from every board's.
constexpr std::size_t old_text_size = 5 * board_text_max + 2;

/// One rule of the report before, and the figures of its samples.
struct old_rule {
    char name[24] = {};
    std::size_t samples = 0;
    double mean_ms = 0;
    double deviation_ms = 0;
};

struct old_report {
    int format = 0;  ///< "report_format"; 0 when the report has none
    char version[24] = {};
    char board[old_text_size] = {};  ///< as the JSON file gives it, escapes and all
    char way[16] = {};
    char road[64] = {};
    bool quick = false;
    bool has_quick = false;  ///< whether "quick" was there: a report of ours always says it
    std::array<old_rule, rules_max> rules{};
    std::size_t rule_count = 0;
};

/// Reads the JSON document `text` (`length` bytes, NUL-terminated) into `report`. False, with
/// one line in `problem`, for a text that is not such a report.
bool read_old_report(const char* text, std::size_t length, old_report* report, char* problem, std::size_t size);

/// Reads the report file at `path` into `report`: a regular file (opened without waiting, so that
/// a FIFO there cannot hold the check), no larger than the biggest report this version writes,
/// read as read_old_report reads it. False, with one line in `problem`, for one that cannot be
/// read or is not such a report.
bool load_old_report(const char* path, old_report* report, char* problem, std::size_t size);
