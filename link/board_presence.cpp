#include "board_presence.h"

#include "line_settings.h"
#include "serial_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// "on /dev/ttyACM0", or "on /dev/serial/by-id/... (/dev/ttyACM0)" behind a link.
void say_board(const char* what, const char* path, const char* name, const char* after)
{
    if (strcmp(path, name) == 0) {
        fprintf(stderr, "kvo-link: board %s %s%s\n", what, path, after);
    } else {
        fprintf(stderr, "kvo-link: board %s %s (%s)%s\n", what, path, name, after);
    }
}

void wait_again(link_state* state)
{
    state->retry_at_us = record_now_us(state->record) + board_retry_ms * 1000LL;
    state->drop_said = false;
}

}  // namespace

const char* error_name(int error)
{
    const char* const name = strerrorname_np(error);
    return name != nullptr ? name : "error";
}

int board_start(link_state* state)
{
    const char* const path = state->options->device;
    int fd = -1;
    switch (device_open(path, &fd)) {
    case device_open_result::opened:
        break;
    case device_open_result::absent: {
        const char* const why = error_name(errno);
        fprintf(stderr, "kvo-link: no board on %s yet; waiting for it\n", path);
        record_note(state->record, trace_event::no_board, why);
        wait_again(state);
        return 0;
    }
    case device_open_result::not_terminal:
        fprintf(stderr, "kvo-link: %s is not a terminal device\n", path);
        return exit_status_usage;
    case device_open_result::own_terminal:
        fprintf(stderr, "kvo-link: %s is the terminal kvo-link runs in\n", path);
        return exit_status_usage;
    case device_open_result::failed:
        fprintf(stderr, "kvo-link: cannot open %s: %s%s\n", path, strerror(errno),
                errno == EACCES ? " (is the user in the dialout group?)" : "");
        return exit_status_usage;
    }
    if (line_set(fd, state->options->speed, &state->saved) != 0) {
        fprintf(stderr, "kvo-link: cannot set the line on %s: %s\n", path, strerror(errno));
        close(fd);
        return exit_status_usage;
    }
    state->device = fd;
    char name[256];
    device_name(fd, path, name, sizeof name);
    char speed[32];
    snprintf(speed, sizeof speed, ", %u baud", state->options->baud);
    say_board("on", path, name, speed);
    record_note(state->record, trace_event::board_on, name);
    return 0;
}

void board_gone(link_state* state, const char* why)
{
    // Closed at once: a descriptor kept on a dead ttyACM makes the kernel give the board, plugged
    // in again, the next number, and the by-id link would no longer lead to the old one.
    line_restore(state->device, &state->saved);
    close(state->device);
    state->device = -1;
    fprintf(stderr, "kvo-link: board gone from %s (%s); waiting for it\n", state->options->device, why);
    record_note(state->record, trace_event::board_gone, why);
    wait_again(state);
}

int board_retry_timeout_ms(const link_state* state)
{
    const long long left_us = state->retry_at_us - record_now_us(state->record);
    return left_us <= 0 ? 0 : static_cast<int>((left_us + 999) / 1000);
}

void board_retry(link_state* state)
{
    if (record_now_us(state->record) < state->retry_at_us) {
        return;
    }
    // Anything but the board is taken as its absence: while the link runs, the path may for a
    // moment name what udev has not finished making.
    state->retry_at_us = record_now_us(state->record) + board_retry_ms * 1000LL;
    int fd = -1;
    if (device_open(state->options->device, &fd) != device_open_result::opened) {
        return;
    }
    if (line_set(fd, state->options->speed, &state->saved) != 0) {
        close(fd);
        return;
    }
    state->device = fd;
    char name[256];
    device_name(fd, state->options->device, name, sizeof name);
    say_board("back on", state->options->device, name, "");
    record_note(state->record, trace_event::board_back, name);
}

void board_stop(link_state* state)
{
    if (state->device >= 0) {
        line_restore(state->device, &state->saved);
        close(state->device);
        state->device = -1;
    }
}
