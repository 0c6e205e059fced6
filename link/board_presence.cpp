#include "board_presence.h"

#include "board_connection.h"
#include "kvo_exit_status.h"
#include "line_settings.h"
#include "monotonic_clock.h"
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
    state->retry_at_us = monotonic_us() + board_retry_ms * 1000LL;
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

// The first attach of the device, or its return after it had gone.
enum class attach_kind { first, again };

// A refusal of the server's or of the negotiation while the board is away: said once per absence,
// as a device the link does not take is.
void say_network_refusal(link_state* state, const char* text)
{
    if (state->refusal_said) {
        return;
    }
    state->refusal_said = true;
    fprintf(stderr, "kvo-link: %s; waiting for the board\n", text);
    record_note(state->record, trace_event::refused, text);
}

// The same steps for a board behind a network address. Nobody there, or a connection that ends
// without a word, is the board away. The server's own message (another client has the port, the
// device cannot be opened on its machine) is said once per absence, as it came, and the board is
// waited for. A negotiation that fails at the start is a server that is no board's (a wrong port,
// a raw accepter given as rfc2217://) and ends the link; later it is said once and waited out.
int attach_network(link_state* state, attach_kind kind)
{
    const bool first = kind == attach_kind::first;
    const char* const address = state->options->device;
    board_connection connection;
    char problem[512];
    const connect_result result =
        board_connect(state->options->board, state->options->baud, state->wake, &connection, problem, sizeof problem);
    char text[sizeof problem + 256];
    switch (result) {
    case connect_result::connected:
        break;
    case connect_result::absent:
        if (first) {
            fprintf(stderr,
                    "kvo-link: no board on %s yet (%s); waiting for it (check that ser2net runs there, or the "
                    "tunnel to it, and that the address is right)\n",
                    address, problem);
            record_note(state->record, trace_event::no_board, problem);
            wait_again(state);
        }
        return 0;
    case connect_result::server_said:
        snprintf(text, sizeof text, "%s says \"%s\"", address, problem);
        if (first) {
            wait_again(state);
        }
        say_network_refusal(state, text);
        return 0;
    case connect_result::refused:
    case connect_result::unresolved:
        snprintf(text, sizeof text, "%s: %s", address, problem);
        if (first) {
            fprintf(stderr, "kvo-link: %s\n", text);
            return exit_status_usage;
        }
        if (result == connect_result::refused) {
            say_network_refusal(state, text);
        }
        return 0;
    case connect_result::stopped:
        if (first) {
            wait_again(state);
        }
        return 0;
    }
    state->device = connection.fd;
    state->telnet = connection.telnet;
    state->escape_owed = false;
    // What the board said while the connection was made is the first of its bytes.
    const long long now = monotonic_us();
    for (std::size_t i = 0; i < connection.early_length; ++i) {
        queue_push(&state->for_controller, connection.early[i], now);
    }
    char line[64] = "";
    if (first && state->options->board.kind == board_address_kind::rfc2217) {
        snprintf(line, sizeof line, ", %u 8N1", state->options->baud);
    }
    fprintf(stderr, "kvo-link: board %s %s%s\n", first ? "on" : "back on", address, line);
    record_note(state->record, first ? trace_event::board_on : trace_event::board_back, address);
    return 0;
}

// Closes the board's descriptor, whatever it is, with the line's settings put back on a device.
void close_board(link_state* state)
{
    if (address_is_network(state->options->board)) {
        close(state->device);
    } else {
        line_restore(state->device, &state->saved);
        device_close(state->device);
    }
    state->device = -1;
}

// The same steps for the first attach and every return: the device opened and judged, the line
// set, the device named and said to be on. They differ only in what they say of a device that is
// not taken. At the start the user waits for an answer: a device refused, or that cannot be opened
// or set, ends the link. While the board is away anything but the board is taken as its absence
// (the path may for a moment name what udev has not finished making), and a device that is there
// but must not be taken is said once, so that the user learns why the board does not come back.
// Returns 0, or exit_status_usage after saying why the first attach refuses the device.
int attach_board(link_state* state, attach_kind kind)
{
    if (address_is_network(state->options->board)) {
        return attach_network(state, kind);
    }
    const bool first = kind == attach_kind::first;
    const char* const path = state->options->device;
    int fd = -1;
    device_refusal refusal;
    switch (device_open(path, &fd, &refusal)) {
    case device_open_result::opened:
        break;
    case device_open_result::absent:
        if (first) {
            const char* const why = error_name(errno);
            // Right for a board not plugged in yet, but a mistyped name is waited for as well.
            fprintf(stderr,
                    "kvo-link: no board on %s yet; waiting for it (check that it is plugged in and that the path "
                    "is right: ls /dev/serial/by-id)\n",
                    path);
            record_note(state->record, trace_event::no_board, why);
            wait_again(state);
        }
        return 0;
    case device_open_result::refused:
        if (first) {
            char text[refusal_text_size];
            format_device_refusal(text, sizeof text, path, refusal);
            fprintf(stderr, "kvo-link: %s\n", text);
            return exit_status_usage;
        }
        say_refusal(state, path, refusal);
        return 0;
    case device_open_result::failed:
        if (first) {
            fprintf(stderr, "kvo-link: cannot open %s: %s%s\n", path, strerror(errno),
                    errno == EACCES ? " (is the user in the dialout group?)" : "");
            return exit_status_usage;
        }
        return 0;
    }
    if (line_set(fd, state->options->speed, &state->saved) != 0) {
        if (first) {
            fprintf(stderr, "kvo-link: cannot set the line on %s: %s\n", path, strerror(errno));
        }
        device_close(fd);
        return first ? exit_status_usage : 0;
    }
    state->device = fd;
    char name[256];
    device_name(fd, path, name, sizeof name);
    char speed[32] = "";
    if (first) {
        snprintf(speed, sizeof speed, ", %u baud", state->options->baud);
    }
    say_board(first ? "on" : "back on", path, name, speed);
    record_note(state->record, first ? trace_event::board_on : trace_event::board_back, name);
    return 0;
}

}  // namespace

int board_start(link_state* state)
{
    const board_address& board = state->options->board;
    char warning[512];
    if (format_network_warning(warning, sizeof warning, board) > 0) {
        fprintf(stderr, "kvo-link: warning: %s\n", warning);
    }
    return attach_board(state, attach_kind::first);
}

void board_gone(link_state* state, const char* why)
{
    // Closed at once: a descriptor kept on a dead ttyACM makes the kernel give the board, plugged
    // in again, the next number, and the by-id link would no longer lead to the old one.
    close_board(state);
    fprintf(stderr, "kvo-link: board gone from %s (%s); waiting for it\n", state->options->device, why);
    if (address_is_network(state->options->board)) {
        // The trace names the address: a connection's end has no device name to tell it by.
        char text[trace_line_size];
        snprintf(text, sizeof text, "%s from %s", why, state->options->device);
        record_note(state->record, trace_event::board_gone, text);
    } else {
        record_note(state->record, trace_event::board_gone, why);
    }
    wait_again(state);
}

int board_retry_timeout_ms(const link_state* state)
{
    const long long left_us = state->retry_at_us - monotonic_us();
    return left_us <= 0 ? 0 : static_cast<int>((left_us + 999) / 1000);
}

void board_retry(link_state* state)
{
    const long long now = monotonic_us();
    if (now < state->retry_at_us) {
        return;
    }
    state->retry_at_us = now + board_retry_ms * 1000LL;
    attach_board(state, attach_kind::again);
}

void board_stop(link_state* state)
{
    if (state->device >= 0) {
        close_board(state);
    }
}
