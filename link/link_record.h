// What the link has seen, for the user: the trace (a line per byte and per unplug and replug) and
// the waveform (a Value Change Dump), each written a line at a time with one write, so that a
// `tail -f` follows the trace and both files are complete whenever the link stops.
#pragma once

#include "trace_format.h"

/// The open record files and the clock they share. Owned by link_main; -1 for a file not asked for.
struct link_record {
    int trace_fd = -1;  ///< 2 when the trace goes to standard error
    int vcd_fd = -1;
    long long start_ns = 0;     ///< CLOCK_MONOTONIC when the link started
    long long vcd_last_us = 0;  ///< the last time written into the waveform
    bool vcd_started = false;   ///< its header is written
};

/// Starts the clock and makes the files: O_CREAT | O_TRUNC, mode 0600, and O_NOFOLLOW so that a
/// symbolic link planted in their place is refused. Either path may be null; a trace path "-" is
/// standard error. Returns 0, or -1 with errno and the path that failed in `*failed`.
int record_open(link_record* record, const char* trace_path, const char* vcd_path, const char** failed);

/// Microseconds since record_open.
long long record_now_us(const link_record* record);

/// Writes the waveform's header, with the board present or not at the start.
void record_vcd_start(link_record* record, bool board_present);

/// One byte that passed (or was dropped): its trace line, and in the waveform the command, the
/// reply or the LED it changes.
void record_byte(link_record* record, trace_event event, unsigned char byte);

/// A change of the board's presence: its trace line and the waveform's board_present.
void record_note(link_record* record, trace_event event, const char* text);

/// Ends the waveform at the current time and closes the files (standard error stays open).
void record_close(link_record* record);
