#include "link_recording.h"

#include "kvo_protocol.h"
#include "kvo_version.h"
#include "monotonic_clock.h"
#include "output_file.h"
#include "stderr_outlet.h"
#include "vcd_format.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Microseconds since record_open: the times the trace and the waveform show.
long long record_now_us(const link_recording* record)
{
    return monotonic_us() - record->start_us;
}

// Says the cut once and takes the file back to its last whole line, so that a reader of the trace
// or a waveform viewer meets no half line at its end.
void cut_output(record_output* out, int error)
{
    const char* const name = out->fd == STDERR_FILENO ? "standard error" : out->path;
    say("kvo-link: %s: %s; the %s stops here and the link goes on\n", name, strerror(error), out->what);
    if (out->fd != STDERR_FILENO) {
        const int ignored = ftruncate(out->fd, out->size);
        (void)ignored;
        close(out->fd);
    }
    out->fd = -1;
    out->cut = true;
}

// One write per line: what is written is in the file, and nothing waits in a buffer. A write that
// takes only part of the line (the disk filled up in it) is not the line: the rest is written, or
// the failure that stops it cuts the file.
void write_line(record_output* out, const char* text, int length)
{
    if (out->fd < 0 || length <= 0) {
        return;
    }
    if (out->fd == STDERR_FILENO) {
        // Through the outlet, which never waits: a line that finds no room there is lost, and
        // the trace is not whole; one that finds standard error broken ends the trace.
        const outlet_put_result put = stderr_outlet_put(text, static_cast<std::size_t>(length));
        if (put == outlet_put_result::no_room) {
            ++out->lost;
        } else if (put == outlet_put_result::broken) {
            cut_output(out, stderr_outlet_error());
        } else {
            out->size += length;
        }
        return;
    }
    int done = 0;
    while (done < length) {
        const ssize_t wrote = write(out->fd, text + done, static_cast<std::size_t>(length - done));
        if (wrote > 0) {
            done += static_cast<int>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            // A write into a file that takes nothing and says no error has no room either.
            cut_output(out, wrote < 0 ? errno : ENOSPC);
            return;
        }
    }
    out->size += length;
}

// Reaches the file as output_file_reach does, nothing changed in it yet. -1 after saying why not.
int reach_output(record_output* out, output_place* place, const char* path, const char* what)
{
    out->path = path;
    out->what = what;
    output_refusal refusal;
    out->fd = output_file_reach(path, &refusal, place);
    if (out->fd < 0) {
        char reason[PATH_MAX + 64];
        format_output_refusal(reason, sizeof reason, path, refusal);
        say("kvo-link: cannot make %s: %s\n", path, reason);
        return -1;
    }
    return 0;
}

// A file that will not be written: closed, and taken away if this run made it.
void give_up_output(record_output* out, output_place* place)
{
    if (out->fd >= 0 && out->fd != STDERR_FILENO && place->created) {
        output_file_remove(out->fd, *place);
    }
    if (out->fd >= 0 && out->fd != STDERR_FILENO) {
        close(out->fd);
    }
    out->fd = -1;
    output_place_close(place);
}

void close_output(record_output* out)
{
    if (out->fd >= 0 && out->fd != STDERR_FILENO) {
        close(out->fd);
    }
    out->fd = -1;
}

void vcd_change(link_recording* record, long long now, vcd_signal signal, int value)
{
    if (record->vcd.fd < 0 || !record->vcd_started) {
        return;
    }
    char text[vcd_text_size];
    write_line(&record->vcd, text, format_vcd_change(text, sizeof text, now, &record->vcd_last_us, signal, value));
}

}  // namespace

int record_open(link_recording* record, const char* trace_path, const char* vcd_path)
{
    record->start_us = monotonic_us();
    // Both reached before either is emptied: one refused leaves the other as it was, and takes
    // away one that this run made.
    output_place trace_place;
    output_place vcd_place;
    bool made = true;
    if (trace_path != nullptr && strcmp(trace_path, "-") == 0) {
        record->trace = {STDERR_FILENO, trace_path, "trace"};
    } else if (trace_path != nullptr) {
        made = reach_output(&record->trace, &trace_place, trace_path, "trace") == 0;
    }
    if (made && vcd_path != nullptr) {
        made = reach_output(&record->vcd, &vcd_place, vcd_path, "waveform") == 0;
    }
    for (record_output* out : std::array<record_output*, 2>{&record->trace, &record->vcd}) {
        if (made && out->fd >= 0 && out->fd != STDERR_FILENO && !output_file_claim(out->fd)) {
            say("kvo-link: cannot make %s: %s\n", out->path, strerror(errno));
            made = false;
        }
    }
    if (!made) {
        give_up_output(&record->vcd, &vcd_place);
        give_up_output(&record->trace, &trace_place);
        return -1;
    }
    output_place_close(&trace_place);
    output_place_close(&vcd_place);
    return 0;
}

void record_vcd_start(link_recording* record, bool board_present)
{
    if (record->vcd.fd < 0) {
        return;
    }
    char text[vcd_text_size];
    write_line(&record->vcd, text, format_vcd_header(text, sizeof text, "kvo-link " KVO_VERSION, board_present));
    record->vcd_started = true;
}

void record_byte(link_recording* record, trace_event event, unsigned char byte)
{
    const long long now = record_now_us(record);
    char line[trace_line_size];
    write_line(&record->trace, line, format_trace_byte(line, sizeof line, now, event, byte));
    if (event == trace_event::to_board) {
        vcd_change(record, now, vcd_signal::command, byte);
    } else if (event == trace_event::from_board || event == trace_event::dropped_unread ||
               event == trace_event::dropped_controller_stalled) {
        // What the board said, whether a controller read it or not.
        if (byte == static_cast<unsigned char>(event_led_on) || byte == static_cast<unsigned char>(event_led_off)) {
            vcd_change(record, now, vcd_signal::led, byte == static_cast<unsigned char>(event_led_on) ? 1 : 0);
        } else {
            vcd_change(record, now, vcd_signal::reply, byte);
        }
    }
}

void record_note(link_recording* record, trace_event event, const char* text)
{
    const long long now = record_now_us(record);
    char line[trace_line_size];
    write_line(&record->trace, line, format_trace_note(line, sizeof line, now, event, text));
    if (event == trace_event::board_gone || event == trace_event::board_back) {
        vcd_change(record, now, vcd_signal::board_present, event == trace_event::board_back ? 1 : 0);
    }
}

void record_close(link_recording* record)
{
    if (record->vcd.fd >= 0 && record->vcd_started) {
        char text[vcd_text_size];
        write_line(&record->vcd, text, format_vcd_end(text, sizeof text, record_now_us(record), &record->vcd_last_us));
    }
    close_output(&record->vcd);
    close_output(&record->trace);
}

bool record_cut(const link_recording* record)
{
    return record->trace.cut || record->vcd.cut || record->trace.lost > 0;
}
