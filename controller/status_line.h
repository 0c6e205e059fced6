// The text of the controller's live status line, which the output thread draws.
#pragma once

#include "shared_data.h"

#include <cstddef>

// Width of the line after its leading "\r" while T and the count fit in four digits, so that each
// drawing covers the one before it exactly.
constexpr int status_line_width = 59;

// Room for the widest line: both numbers at their longest int value.
constexpr std::size_t status_line_capacity = 96;

// Writes the line for `data` into `line` (NUL-terminated, truncated to `size`). Returns what
// snprintf returns: the length the whole line has.
int format_status_line(char* line, std::size_t size, const shared_data& data);
