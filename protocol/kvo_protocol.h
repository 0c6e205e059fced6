// The one-byte protocol between a controller and a board, and what the programs on either end
// share about their command line. Every message is one byte; every value in use is printable
// ASCII. Freestanding (no library header), so that the firmware is built on it too.
#pragma once

/// Command bytes, controller to board. '1' to '5' blink at the period of the same index.
constexpr char command_blink_first = '1';
constexpr char command_blink_last = '5';
constexpr char command_bye = 'b';    ///< ends the simulator; a board stops blinking
constexpr char command_stop_e = 'e';  ///< stops blinking; the controller then shows the LED off
constexpr char command_hello = 'h';
constexpr char command_stop_s = 's';  ///< stops blinking; the controller then shows the LED on

/// Reply bytes, board to controller: exactly one per command, in order.
constexpr char reply_ack = 'a';      ///< to '1' to '5', 'e' and 's'
constexpr char reply_bye = 'b';      ///< to 'b'
constexpr char reply_unknown = 'f';  ///< to any byte that is not a command
constexpr char reply_hello = 'h';    ///< to 'h'
constexpr char reply_info = 'i';     ///< accepted by the controller, sent by no board

/// LED events, board to controller: one per toggle while blinking, alternating, 'o' first.
constexpr char event_led_off = 'o';
constexpr char event_led_on = 'x';

/// The pipes when the command line names none: each program reads the first and writes the
/// second of its own pair. The shell layer's copy is tools/libexec/kvo-led/constants.sh; the test
/// run_script.constants fails when the two differ.
constexpr const char* default_command_pipe = "/tmp/kvoa-hw9.in";
constexpr const char* default_reply_pipe = "/tmp/kvoa-hw9.out";

static_assert(command_blink_last - command_blink_first + 1 == 5, "five blink periods");
