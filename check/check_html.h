// The check's report as one HTML page to look at, which opens offline from a CI artifact or a
// mail: the head (the board, the road and its share of the latency, the date, the version, the
// verdict and the exit status), the rules as a table in the order they ran, and pictures drawn
// as inline SVG from the run's raw figures (check_trace.h): each period rule's intervals, the
// latency's answers, the whole run as a logic analyser shows it. No script, nothing fetched.
// Pure, into a caller's buffer, as the other reports are; the write that shows it is apart.
#pragma once

#include "check_report.h"

#include <cstddef>
#include <cstdint>

/// Room for the longest page: every rule at its longest, a full trace and the board's texts at
/// board_text_max, each byte of those escaped.
constexpr std::size_t html_page_size = 768 * 1024;

/// At most `limit` bytes of `value` as HTML text, good in element content and in a quoted
/// attribute alike: shown as every report shows a text not the check's own (check_text_escape.h:
/// a byte of no printable UTF-8 character as "\xNN"), then <, >, &, " and ' as references.
void append_html_text(text_buffer* text, const char* value, std::size_t limit = SIZE_MAX);

/// The page, from the results, the summary and its trace (without one, the pictures are said
/// to be missing).
void format_html(text_buffer* text, const rule_result* results, std::size_t count, const check_summary& summary);
