// What the link has seen, for the user: the trace (a line per byte and per unplug and replug) and
// the waveform (a Value Change Dump), each written a line at a time with one write, so that a
// `tail -f` follows the trace and both files are complete whenever the link stops. A file that a
// write fails for (a full disk) is cut at its last whole line and said once; the bytes go on
// passing, and the link's exit status tells that a record is not whole. A trace on standard error
// goes through its outlet (stderr_outlet.h), which never waits: a line that finds no room there is
// dropped, counted and said with the outlet's other losses.
#pragma once

#include "kvo_exit_status.h"
#include "trace_format.h"

/// One record file, and what became of it.
struct record_output {
    int fd = -1;                 ///< -1 when not asked for or once cut; 2 for a trace on standard error
    const char* path = nullptr;  ///< as given, for the message of a cut
    const char* what = "";       ///< "trace" or "waveform", for the same
    long long size = 0;          ///< the bytes of the whole lines written into it
    bool cut = false;            ///< a write failed: nothing more goes into it
    long long lost = 0;          ///< for a trace on standard error: lines dropped while it took nothing
};

/// The open record files and the clock they share. Owned by link_main.
struct link_recording {
    record_output trace;
    record_output vcd;
    long long start_us = 0;     ///< monotonic_us when the link started
    long long vcd_last_us = 0;  ///< the last time written into the waveform
    bool vcd_started = false;   ///< its header is written
};

/// Starts the clock and makes the files as output_file_open does: a regular file of the user's own
/// or none yet, emptied and made 0600; a FIFO, a device, another user's file or a path through
/// another user's symbolic link is refused. Both are reached before either is emptied, so that
/// when one is refused the other is left as it was, or removed if this run made it. Either path
/// may be null; a trace path "-" is standard error. Returns 0, or -1 after saying on standard
/// error which file cannot be made and why.
int record_open(link_recording* record, const char* trace_path, const char* vcd_path);

/// Writes the waveform's header, with the board present or not at the start.
void record_vcd_start(link_recording* record, bool board_present);

/// One byte that passed (or was dropped): its trace line, and in the waveform the command, the
/// reply or the LED it changes.
void record_byte(link_recording* record, trace_event event, unsigned char byte);

/// A change of the board's presence: its trace line and the waveform's board_present.
void record_note(link_recording* record, trace_event event, const char* text);

/// Ends the waveform at the current time and closes the files (standard error stays open).
void record_close(link_recording* record);

/// True when a write into the trace or the waveform failed, so that it lacks what came after, or
/// a trace on standard error lost lines while standard error took nothing.
bool record_cut(const link_recording* record);
