// One trace line per byte and per change of the board's presence, in fixed columns:
//
//       1042117 us  to board    '3' 0x33
//       1042310 us  from board  'a' 0x61
//       1500004 us  dropped     'o' 0x6f  no controller
//       2000301 us  board gone  (EIO)
//       2210011 us  dropped     'h' 0x68  board away
//       2500310 us  dropped     '3' 0x33  board stalled
//       2700002 us  dropped     'x' 0x78  controller stalled
//       3250112 us  board back  /dev/ttyACM0
//       3250113 us  dropped     4464 bytes while connecting
//
// The time since the link started, right-aligned in 11 columns; the event in 10; then the byte as
// a character ('.' when not printable) and in hex, or the event's text. Formatting is pure.
#pragma once

#include <cstddef>

enum class trace_event {
    to_board,                    ///< a command byte written to the board
    from_board,                  ///< a byte from the board written to the reply pipe
    dropped_away,                ///< a command byte read while the board was away
    dropped_unread,              ///< a byte from the board that no controller read (no reader on the reply pipe)
    dropped_board_stalled,       ///< a command byte the board did not take within a second (or no room)
    dropped_controller_stalled,  ///< a byte from the board no controller read within a second (or no room)
    board_on,                    ///< the device opened and set at start; text: its name
    no_board,                    ///< no device at start; text: why
    board_gone,                  ///< the device went away; text: why (an errno name, "hang-up", "end of file")
    board_back,                  ///< the device is there again and set; text: its name
    refused,                     ///< while the board is away, the path names a device the link does not take; text: why
    dropped_connecting,          ///< the board's bytes beyond the room kept while connecting; text: "N bytes while connecting"
};

/// Room for any line: the text is cut to fit.
constexpr std::size_t trace_line_size = 512;

/// A byte's line into `out` (at least trace_line_size). Returns its length, newline included.
int format_trace_byte(char* out, std::size_t size, long long time_us, trace_event event, unsigned char byte);

/// A presence line with its `text` into `out`, the text shown as every text from outside is
/// (text_escape.h) and cut at 400 bytes. Returns its length, newline included.
int format_trace_note(char* out, std::size_t size, long long time_us, trace_event event, const char* text);
