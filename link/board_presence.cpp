#include "board_presence.h"

#include "kvo_exit_status.h"
#include "monotonic_clock.h"
#include "port_messages.h"
#include "stderr_outlet.h"

#include <cstdio>

namespace {

void wait_again(link_state* state)
{
    state->retry_at_us = monotonic_us() + board_retry_ms * 1000LL;
    state->drop_said = false;
    state->refusal_said = false;
}

// A port the link does not take while the board is away (a device that is no board's or that
// another program holds, the server's message, a failed negotiation): said once per absence, so
// that the user learns why the board does not come back.
void say_refusal(link_state* state, const char* text)
{
    if (state->refusal_said) {
        return;
    }
    state->refusal_said = true;
    say("kvo-link: %s; waiting for the board\n", text);
    record_note(state->record, trace_event::refused, text);
}

// The first attach of the board, or its return after it had gone.
enum class attach_kind { first, again };

// Nobody there at the start: said, and waited for.
void say_absent(link_state* state, const port_opening& opening)
{
    const char* const address = state->options->device;
    if (address_is_network(state->options->board)) {
        char advice[256];
        format_network_absence(advice, sizeof advice, state->options->board, opening);
        say("kvo-link: no board on %s yet (%s); waiting for it (%s)\n", address, opening.text, advice);
    } else {
        // Right for a board not plugged in yet, but a mistyped name is waited for as well.
        say("kvo-link: no board on %s yet; waiting for it (check that it is plugged in and that the path is right: "
            "ls /dev/serial/by-id)\n",
            address);
    }
    record_note(state->record, trace_event::no_board, opening.text);
    wait_again(state);
}

// The board is on, and where it is is said ("on /dev/serial/by-id/... (/dev/ttyACM0), 115200
// baud"; "back on ..." without the line). What it said while it was connected waits in the port,
// and goes to the controller first, as the loop has room for it.
void say_board_on(link_state* state, attach_kind kind)
{
    const bool first = kind == attach_kind::first;
    char name[256];
    port_name(state->port, state->options->board, name, sizeof name);
    char place[port_text_size];
    format_port_place(place, sizeof place, state->options->board, name, state->options->baud, first);
    say("kvo-link: board %s %s\n", first ? "on" : "back on", place);
    // The trace names the device by its own name, a network board by its address.
    record_note(state->record, first ? trace_event::board_on : trace_event::board_back, name);
    char dropped[port_text_size];
    if (format_early_drop(dropped, sizeof dropped, state->options->device, state->port) > 0) {
        say("kvo-link: %s\n", dropped);
        char note[64];
        snprintf(note, sizeof note, "%zu bytes while connecting", port_early_dropped(state->port));
        record_note(state->record, trace_event::dropped_connecting, note);
    }
}

// The same steps for the first attach and every return: the port opened (a device judged and its
// line set, a network port connected and negotiated), the board named and said to be on. They
// differ only in what they say of a port that is not taken. At the start the user waits for an
// answer: a device refused, or that cannot be opened or set, and a server that is no board's (a
// negotiation that fails: a wrong port, a raw accepter given as rfc2217://, a telnet one given as
// tcp://, whose opening never reaches the controller), a listener on this machine of another user's,
// or a host without an address end the link.
// Nobody there is the board away, waited for. While the board is away, anything but the board is
// taken as its absence (the path may for a moment name what udev has not finished making); a
// device that is there but must not be taken, the server's own message (another client has the
// port, the device cannot be opened on its machine), a failed negotiation, a swapped scheme and
// another user's listener are said once per absence. The server's message at the start is said so too, and the board waited
// for. Returns 0, or exit_status_usage after saying why the first attach refuses the port.
int attach_board(link_state* state, attach_kind kind)
{
    const bool first = kind == attach_kind::first;
    const link_options& options = *state->options;
    port_opening opening;
    const port_open_result result =
        port_open(options.board, options.baud, options.speed, state->wake, &state->port, &opening);
    char text[port_text_size];
    format_port_failure(text, sizeof text, options.device, opening);
    switch (result) {
    case port_open_result::opened:
        say_board_on(state, kind);
        return 0;
    case port_open_result::absent:
        if (first) {
            say_absent(state, opening);
        }
        return 0;
    case port_open_result::refused:
        if (first) {
            say("kvo-link: %s\n", text);
            return exit_status_usage;
        }
        // Not a terminal: what udev has not finished making, taken for an absence as it always was.
        if (opening.refusal.fault != device_fault::not_terminal) {
            say_refusal(state, text);
        }
        return 0;
    case port_open_result::failed:
    case port_open_result::line_not_set:
    case port_open_result::unresolved:
        if (first) {
            say("kvo-link: %s\n", text);
            return exit_status_usage;
        }
        // A network port that cannot be tried here (no descriptor left) is said once; a device's
        // failures pass while udev finishes it.
        if (result == port_open_result::failed && address_is_network(options.board)) {
            say_refusal(state, text);
        }
        return 0;
    case port_open_result::not_negotiated:
    case port_open_result::other_scheme:
    case port_open_result::foreign:
    case port_open_result::unusable:
        if (first) {
            say("kvo-link: %s\n", text);
            return exit_status_usage;
        }
        say_refusal(state, text);
        return 0;
    case port_open_result::server_said:
        if (first) {
            wait_again(state);
        }
        say_refusal(state, text);
        return 0;
    case port_open_result::stopped:
        if (first) {
            wait_again(state);
        }
        return 0;
    }
    return 0;
}

}  // namespace

int board_start(link_state* state)
{
    const board_address& board = state->options->board;
    char warning[512];
    if (format_network_warning(warning, sizeof warning, board) > 0) {
        say("kvo-link: warning: %s\n", warning);
    }
    return attach_board(state, attach_kind::first);
}

void board_gone(link_state* state, const char* why)
{
    // Closed at once: a descriptor kept on a dead ttyACM makes the kernel give the board, plugged
    // in again, the next number, and the by-id link would no longer lead to the old one.
    port_close(&state->port);
    say("kvo-link: board gone from %s (%s); waiting for it\n", state->options->device, why);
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
    port_close(&state->port);
}
