#include "board_presence.h"

#include "line_settings.h"
#include "link_clock.h"
#include "serial_device.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    state->retry_at_us = link_clock_us() + board_retry_ms * 1000LL;
    state->drop_said = false;
    state->refusal_said = false;
}

// Room for any refusal: the path twice (as given and as a link on the way) and a few words.
constexpr std::size_t refusal_text_size = 2 * 256 + 4096;

void say_refusal(link_state* state, const char* path, const device_refusal& refusal)
{
    // Not a terminal: what udev has not finished making, taken for an absence as it always was.
    if (state->refusal_said || refusal.fault == device_fault::not_terminal) {
        return;
    }
    state->refusal_said = true;
    char text[refusal_text_size];
    format_device_refusal(text, sizeof text, path, refusal);
    fprintf(stderr, "kvo-link: %s; waiting for the board\n", text);
    record_note(state->record, trace_event::refused, text);
}

}  // namespace

int board_start(link_state* state)
{
    const char* const path = state->options->device;
    int fd = -1;
    device_refusal refusal;
    switch (device_open(path, &fd, &refusal)) {
    case device_open_result::opened:
        break;
    case device_open_result::absent: {
        const char* const why = error_name(errno);
        // Right for a board not plugged in yet, but a mistyped name is waited for as well.
        fprintf(stderr,
                "kvo-link: no board on %s yet; waiting for it (check that it is plugged in and that the path is "
                "right: ls /dev/serial/by-id)\n",
                path);
        record_note(state->record, trace_event::no_board, why);
        wait_again(state);
        return 0;
    }
    case device_open_result::refused: {
        char text[refusal_text_size];
        format_device_refusal(text, sizeof text, path, refusal);
        fprintf(stderr, "kvo-link: %s\n", text);
        return exit_status_usage;
    }
    case device_open_result::failed:
        fprintf(stderr, "kvo-link: cannot open %s: %s%s\n", path, strerror(errno),
                errno == EACCES ? " (is the user in the dialout group?)" : "");
        return exit_status_usage;
    }
    if (line_set(fd, state->options->speed, &state->saved) != 0) {
        fprintf(stderr, "kvo-link: cannot set the line on %s: %s\n", path, strerror(errno));
        device_close(fd);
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
    device_close(state->device);
    state->device = -1;
    fprintf(stderr, "kvo-link: board gone from %s (%s); waiting for it\n", state->options->device, why);
    record_note(state->record, trace_event::board_gone, why);
    wait_again(state);
}

int board_retry_timeout_ms(const link_state* state)
{
    const long long left_us = state->retry_at_us - link_clock_us();
    return left_us <= 0 ? 0 : static_cast<int>((left_us + 999) / 1000);
}

void board_retry(link_state* state)
{
    const long long now = link_clock_us();
    if (now < state->retry_at_us) {
        return;
    }
    // Anything but the board is taken as its absence: while the link runs, the path may for a
    // moment name what udev has not finished making. A device that is there but must not be taken
    // is said once, so that the user learns why the board does not come back.
    state->retry_at_us = now + board_retry_ms * 1000LL;
    const char* const path = state->options->device;
    int fd = -1;
    device_refusal refusal;
    const device_open_result result = device_open(path, &fd, &refusal);
    if (result == device_open_result::refused) {
        say_refusal(state, path, refusal);
    }
    if (result != device_open_result::opened) {
        return;
    }
    if (line_set(fd, state->options->speed, &state->saved) != 0) {
        device_close(fd);
        return;
    }
    state->device = fd;
    char name[256];
    device_name(fd, path, name, sizeof name);
    say_board("back on", path, name, "");
    record_note(state->record, trace_event::board_back, name);
}

void board_stop(link_state* state)
{
    if (state->device >= 0) {
        line_restore(state->device, &state->saved);
        device_close(state->device);
        state->device = -1;
    }
}
