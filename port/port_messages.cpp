/*
 * Words the outcome of opening a board's port as one line of text in the caller's buffer. Each
 * formatter picks its sentence from the result, the errno or the kind of address, lets snprintf
 * cut it to the buffer, and passes snprintf's result through `written` to return the length that
 * really stands there. Addresses and names go through `shown` before they are printed, while
 * choices between texts look at the errno, the kind or the scheme. Nothing is kept between calls.
 */
#include "port_messages.h"

#include "text_escape.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// snprintf's result as the length written, cut to `size`.
std::size_t written(int length, std::size_t size)
{
    // snprintf returns the length the whole text would need, so a text of 25 in a buffer of 10
    // counts as 9. An error gives 0, and so does a size of 0, for which `size - 1` would wrap
    // round.
    if (length < 0 || size == 0) {
        return 0;
    }
    return static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : size - 1;
}

// An array and not a pointer, so that sizeof counts its characters: 7 with the terminator, 6 to
// compare.
constexpr char tcp_scheme[] = "tcp://";

// The address after its scheme: HOST:PORT as given.
const char* host_and_port(const char* address)
{
    const char* const after = strstr(address, "://");
    return after != nullptr ? after + 3 : address;
}

}  // namespace

std::size_t format_port_failure(char* out, std::size_t size, const char* given, const port_opening& opening)
{
    // There is no room even for the terminator, which is written before the switch.
    if (size == 0) {
        return 0;
    }
    // Held in a local so that its text lasts for every use of `address` below.
    const shown_text shown_address = shown(given);
    const char* const address = shown_address.text;
    out[0] = '\0';
    int length = 0;
    switch (opening.result) {
    case port_open_result::opened:
    case port_open_result::absent:
    case port_open_result::stopped:
        break;
    case port_open_result::refused:
        // Gets the address as given, not the shown one, and writes `out` itself, so the length is
        // measured from the text and `written` is not used.
        format_device_refusal(out, size, given, opening.refusal);
        return strlen(out);
    case port_open_result::failed:
        length = snprintf(out, size, "cannot open %s: %s%s", address, strerror(opening.error),
                          opening.error == EACCES ? " (is the user in the dialout group?)" : "");
        break;
    case port_open_result::line_not_set:
        length = snprintf(out, size, "cannot set the line on %s: %s", address, strerror(opening.error));
        break;
    case port_open_result::server_said:
        length = snprintf(out, size, "%s says \"%s\"", address, opening.text);
        break;
    case port_open_result::not_negotiated:
    case port_open_result::unresolved:
    case port_open_result::unusable:
        length = snprintf(out, size, "%s: %s", address, opening.text);
        break;
    case port_open_result::foreign:
        length = snprintf(out, size, "%s is another user's: %s", address, opening.text);
        break;
    case port_open_result::other_scheme:
        if (strncmp(address, tcp_scheme, sizeof tcp_scheme - 1) == 0) {
            // tcp:///PATH is a UNIX socket's, which is no port.
            const bool socket = host_and_port(address)[0] == '/';
            length = snprintf(out, size, "%s: this %s speaks telnet: use rfc2217://%s", address,
                              socket ? "socket" : "port", host_and_port(address));
        } else {
            length = snprintf(out, size, "%s: no telnet here: use %s%s; %s", address, tcp_scheme,
                              host_and_port(address), opening.text);
        }
        break;
    }
    return written(length, size);
}

std::size_t format_network_absence(char* out, std::size_t size, const board_address& address,
                                   const port_opening& opening)
{
    // Asked first because an errno reads differently here: ECONNREFUSED means a socket file left
    // without a listener, while on TCP it falls under the general advice.
    if (address_is_unix_socket(address)) {
        const int length =
            opening.error == ECONNREFUSED
                ? snprintf(out, size, "nobody listens on it: the forward that made it has ended")
            : opening.error == EAGAIN
                ? snprintf(out, size, "the listener there accepts no more connections")
                : snprintf(out, size, "check that the ssh forward to it runs, and that the path is right");
        return written(length, size);
    }
    // The bound is shown in whole seconds by integer division, so 3000 ms reads as 3 s and a
    // remainder would be dropped.
    const int length =
        opening.error == ETIMEDOUT
            ? snprintf(out, size,
                       "nothing answered the connection within %d s: the host or a firewall drops it, or the server "
                       "there accepts no more connections",
                       connect_bound_ms / 1000)
            : snprintf(out, size, "check that ser2net runs there, or the tunnel to it, and that the address is right");
    return written(length, size);
}

std::size_t format_early_drop(char* out, std::size_t size, const char* address, const board_port& port)
{
    const std::size_t dropped = port_early_dropped(port);
    if (dropped == 0) {
        // The caller may print `out` without looking at the length, so it is made an empty string
        // where there is room for one.
        if (size > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    const int length = snprintf(out, size,
                                "%s: %zu of the board's bytes that came while connecting were dropped (the first %zu "
                                "are kept)",
                                shown(address).text, dropped, early_bytes_size);
    return written(length, size);
}

std::size_t format_port_place(char* out, std::size_t size, const board_address& address, const char* name,
                              unsigned baud, bool with_line)
{
    char line[32] = "";
    if (with_line && address.kind == board_address_kind::path) {
        snprintf(line, sizeof line, ", %u baud", baud);
    } else if (with_line && address.kind == board_address_kind::rfc2217) {
        snprintf(line, sizeof line, ", %u 8N1", baud);
    }
    // `name` is read for a path only. A link such as /dev/board whose device is /dev/ttyUSB0 gives
    // "/dev/board (/dev/ttyUSB0), 115200 baud"; when both are the same the name is left out. The
    // comparison uses the raw strings, before `shown` changes any byte.
    const bool named = address.kind == board_address_kind::path && strcmp(name, address.text) != 0;
    const int length = named ? snprintf(out, size, "%s (%s)%s", shown(address.text).text, shown(name).text, line)
                             : snprintf(out, size, "%s%s", shown(address.text).text, line);
    return written(length, size);
}
