// The files kvo-check writes for the user (its reports), each named by an option: no two may be
// one file, or the later report would be written over the earlier one. What one file is, host's
// rule says (output_identity.h), the same that kvo-link's records are held to.
#pragma once

#include "check_options.h"

#include <cstddef>


/// The first pair of report files (report_options, check_exporters.h), in the table's order,
/// that name one file: false with "--B PATH is the file of --A too: each report needs a file of
/// its own" in `problem`.
bool outputs_apart(const check_options& options, char* problem, std::size_t problem_size);
