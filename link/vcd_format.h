// The link's traffic as a Value Change Dump (IEEE 1364), time in microseconds since the start:
//
//   $var wire 1 L led $end                the LED from the board's events: 'x' on = 1, 'o' off = 0
//   $var wire 1 C7 command [7] $end ...   the last byte written to the board, bits 7 to 0
//   $var wire 1 R7 reply [7] $end ...     the last byte from the board that is not an LED event
//   $var wire 1 P board_present $end      1 while the device is open and set
//
// all in scope kvo_link; unknown (x) until the first value, the presence known from the start.
// The bytes are eight one-bit wires each, not 8-bit vectors: the VCD reader of libsigrok 0.5
// (sigrok-cli and PulseView on Debian 12) stops at the first vector value. Viewers list the eight
// as the bits of one name, which GTKWave can combine into the byte. A change is "#<time>" (only when
// later than the last one written) and the value, all eight bits for a byte:
//
//   #1042117
//   0C7
//   0C6
//   1C5
//   1C4
//   0C3
//   0C2
//   1C1
//   1C0
//   1L
//
// Formatting is pure: the caller writes the text and keeps the last time.
#pragma once

#include <cstddef>

enum class vcd_signal { led, command, reply, board_present };

/// Room for the header, and for any change with its time.
constexpr std::size_t vcd_text_size = 1024;

/// Everything up to and including the initial values ($dumpvars at #0). Returns its length.
int format_vcd_header(char* out, std::size_t size, const char* version, bool board_present);

/// The change of `signal` to `value` (0 or 1 for a bit, 0 to 255 for a byte, -1 for unknown) at
/// `time_us`, led by a time line when `time_us` is later than `*last_time_us`, which it updates.
/// An earlier time counts as the last one: times in the file never fall. Returns the length.
int format_vcd_change(char* out, std::size_t size, long long time_us, long long* last_time_us, vcd_signal signal,
                      int value);

/// The time line that ends the dump at `time_us`, so that a viewer shows the last values up to
/// there; empty when that time is written already. Returns the length.
int format_vcd_end(char* out, std::size_t size, long long time_us, long long* last_time_us);
