// The text of the controller's live status line, which the output thread draws.
#pragma once

#include "shared_data.h"

#include <cstddef>

// Width of the line after its leading "\r" while T and the count fit in four digits, so that each
// drawing covers the one before it exactly.
constexpr int status_line_width = 59;

/// Written once before the first drawing after a resize: erases the line the cursor is on. A
/// terminal that reflows its lines on a resize (tmux does) leaves there pieces of the drawings
/// before it, which a drawing of the new width would not cover. The drawing itself stays as it is.
constexpr char status_line_clear[] = "\x1b[2K";

// Room for the widest line: both numbers at their longest int value.
constexpr std::size_t status_line_capacity = 96;

// Writes the line for `data` into `line` (NUL-terminated, truncated to `size`). Returns what
// snprintf returns: the length the whole line has.
int format_status_line(char* line, std::size_t size, const shared_data& data);

/// Cuts `line`, as format_status_line wrote it, to at most `columns` characters after its leading
/// "\r", so that a terminal that narrow never wraps it and each drawing still overwrites the last.
/// `columns` of 0 or less (no terminal, or one that tells no size) leaves it whole. Returns the
/// line's length after the cut.
int fit_status_line(char* line, int columns);
