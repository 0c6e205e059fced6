// The report files that the options name, each made before the check runs (judged, opened and
// claimed as kvo-link makes its record files) and written whole at its end, or taken away: a
// report file that is there is always a whole document. The text on standard output is a report
// like them: a write of it that fails is said too.
#pragma once

#include "check_exporters.h"
#include "check_options.h"
#include "output_file.h"

#include <array>
#include <span>

/// A report file asked for, and once it is reached, its descriptor.
struct report_file {
    const char* path = nullptr;  ///< nullptr: not asked for
    const report_format* format = nullptr;
    int fd = -1;
    output_place place{};  ///< its directory, and whether this run made it: taken away again when it gets no document
};

/// The report files, a row of report_formats each in its order, with the paths the options give.
std::array<report_file, report_formats.size()> asked_report_files(const check_options& options);

/// Makes every report file, each judged and opened before any is emptied: one refused leaves the
/// others as they were (a file of the user's unchanged, one this run made taken away). False
/// after saying why on stderr.
bool make_report_files(std::span<report_file> files);

/// Every file given up: closed, and taken away where this run made it.
void give_up_report_files(std::span<report_file> files);

/// Writes the file's document and closes it. One that cannot be written whole is taken away, as
/// long as its path still names it. False, said on stderr, when it was not written whole.
bool write_report_file(report_file* file, const finished_run& run);

/// The text report on standard output, written whole. False, said on stderr, when a write of it
/// failed or was cut short (a full disk, a closed pipe, a file-size limit).
bool write_text_report(const finished_run& run);
