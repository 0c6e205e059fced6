/*
 * Turns one traced event into one text line in the caller's buffer. Both formatters take the
 * event's label, print it in fixed columns with snprintf and pass the resulting length through one
 * check that turns a cut line into -1. They keep no state, so calls may come in any order.
 */
#include "trace_format.h"

#include "text_escape.h"

#include <cstdio>

namespace {

const char* event_label(trace_event event)
{
    // The five dropped events share a label; what tells them apart is the suffix or the text.
    // Without a default, a value outside the enumeration falls through to "?".
    switch (event) {
    case trace_event::to_board:
        return "to board";
    case trace_event::from_board:
        return "from board";
    case trace_event::dropped_away:
    case trace_event::dropped_unread:
    case trace_event::dropped_board_stalled:
    case trace_event::dropped_controller_stalled:
    case trace_event::dropped_connecting:
        return "dropped";
    case trace_event::board_on:
        return "board on";
    case trace_event::no_board:
        return "no board";
    case trace_event::board_gone:
        return "board gone";
    case trace_event::board_back:
        return "board back";
    case trace_event::refused:
        return "refused";
    }
    return "?";
}

// snprintf returns the length it wanted, without the terminator, so an equal size is already a
// cut: 37 characters in 37 bytes would lose the newline.
int fitted(int length, std::size_t size)
{
    return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}

}  // namespace

int format_trace_byte(char* out, std::size_t size, long long time_us, trace_event event, unsigned char byte)
{
    // 0x7f and everything above becomes '.', which keeps the character column one wide.
    const char printed = byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
    const char* const why = event == trace_event::dropped_away                 ? "  board away"
                            : event == trace_event::dropped_unread             ? "  no controller"
                            : event == trace_event::dropped_board_stalled      ? "  board stalled"
                            : event == trace_event::dropped_controller_stalled ? "  controller stalled"
                                                                               : "";
    return fitted(snprintf(out, size, "%11lld us  %-10s  '%c' 0x%02x%s\n", time_us, event_label(event), printed,
                           static_cast<unsigned>(byte), why),
                  size);
}

int format_trace_note(char* out, std::size_t size, long long time_us, trace_event event, const char* text)
{
    const bool reason = event == trace_event::board_gone || event == trace_event::no_board;
    // A device's name, a refusal naming a process: shown as every text from outside is.
    char note[401];
    // Escaping comes before the layout, so a newline inside the text cannot split the line.
    format_shown(note, sizeof note, text);
    return fitted(snprintf(out, size, reason ? "%11lld us  %-10s  (%s)\n" : "%11lld us  %-10s  %s\n", time_us,
                           event_label(event), note),
                  size);
}
