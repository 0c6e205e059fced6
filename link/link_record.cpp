/*
 * Writes what passes over the link into two optional files, a text trace and a VCD waveform, timed
 * from one start on the monotonic clock. record_open sets that start and makes the files,
 * record_vcd_start writes the waveform's header, and from then on record_byte and record_note add
 * a trace line and, where a signal changes, a waveform entry. Until the header is written, changes
 * go to the trace alone. A descriptor of -1 turns its file off, so callers need not ask which
 * files exist.
 */
#include "link_record.h"

#include "kvo_protocol.h"
#include "vcd_format.h"

#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

int make_file(const char* path)
{
    // The mode applies to a file made here; one that exists is emptied and keeps its own. O_NOCTTY
    // keeps a terminal named as the file from becoming the controlling one.
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
}

// One write per line: what is written is in the file, and nothing waits in a buffer. A failed
// write (a full disk) loses that line and stops nothing.
void write_line(int fd, const char* text, int length)
{
    // A length of 0 or less writes nothing; a negative one, cast to size_t, would become a huge
    // count.
    if (fd >= 0 && length > 0) {
        const ssize_t ignored = write(fd, text, static_cast<std::size_t>(length));
        (void)ignored;
    }
}

void vcd_change(link_record* record, long long now, vcd_signal signal, int value)
{
    // A value change ahead of the header would make the file unreadable as a VCD.
    if (record->vcd_fd < 0 || !record->vcd_started) {
        return;
    }
    char text[vcd_text_size];
    write_line(record->vcd_fd, text, format_vcd_change(text, sizeof text, now, &record->vcd_last_us, signal, value));
}

}  // namespace

int record_open(link_record* record, const char* trace_path, const char* vcd_path, const char** failed)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    record->start_ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    if (trace_path != nullptr) {
        // Only the trace knows "-"; as the waveform's path it is a file of that name.
        record->trace_fd = strcmp(trace_path, "-") == 0 ? STDERR_FILENO : make_file(trace_path);
        if (record->trace_fd < 0) {
            *failed = trace_path;
            return -1;
        }
    }
    if (vcd_path != nullptr) {
        record->vcd_fd = make_file(vcd_path);
        // A trace file already made stays open on this return; record_close closes it.
        if (record->vcd_fd < 0) {
            *failed = vcd_path;
            return -1;
        }
    }
    return 0;
}

long long record_now_us(const link_record* record)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Subtracts in nanoseconds, then divides: from 1.999999500 s to 2.000001000 s is 1500 ns,
    // hence 1 us.
    return (now.tv_sec * 1000000000LL + now.tv_nsec - record->start_ns) / 1000;
}

void record_vcd_start(link_record* record, bool board_present)
{
    if (record->vcd_fd < 0) {
        return;
    }
    char text[vcd_text_size];
    write_line(record->vcd_fd, text, format_vcd_header(text, sizeof text, "kvo-link " KVO_VERSION_TEXT, board_present));
    record->vcd_started = true;
}

void record_byte(link_record* record, trace_event event, unsigned char byte)
{
    // Read once, so that the trace line and the waveform entry carry the same time.
    const long long now = record_now_us(record);
    char line[trace_line_size];
    write_line(record->trace_fd, line, format_trace_byte(line, sizeof line, now, event, byte));
    if (event == trace_event::to_board) {
        vcd_change(record, now, vcd_signal::command, byte);
    } else if (event == trace_event::from_board || event == trace_event::dropped_unread ||
               event == trace_event::dropped_controller_stalled) {
        // What the board said, whether a controller read it or not.
        if (byte == static_cast<unsigned char>(event_led_on) || byte == static_cast<unsigned char>(event_led_off)) {
            // The LED's two bytes move the led signal and leave reply at its last value.
            vcd_change(record, now, vcd_signal::led, byte == static_cast<unsigned char>(event_led_on) ? 1 : 0);
        } else {
            vcd_change(record, now, vcd_signal::reply, byte);
        }
    }
}

void record_note(link_record* record, trace_event event, const char* text)
{
    const long long now = record_now_us(record);
    char line[trace_line_size];
    write_line(record->trace_fd, line, format_trace_note(line, sizeof line, now, event, text));
    if (event == trace_event::board_gone || event == trace_event::board_back) {
        vcd_change(record, now, vcd_signal::board_present, event == trace_event::board_back ? 1 : 0);
    }
}

void record_close(link_record* record)
{
    if (record->vcd_fd >= 0) {
        if (record->vcd_started) {
            char text[vcd_text_size];
            write_line(record->vcd_fd, text,
                       format_vcd_end(text, sizeof text, record_now_us(record), &record->vcd_last_us));
        }
        close(record->vcd_fd);
        record->vcd_fd = -1;
    }
    // Standard error belongs to the whole process, which may still have messages to print.
    if (record->trace_fd >= 0 && record->trace_fd != STDERR_FILENO) {
        close(record->trace_fd);
    }
    record->trace_fd = -1;
}
