/*
 * Opens, drives and closes a board's port through one record, whether a device or a socket lies
 * beneath. The record's kind picks the route in the calls that differ: plain write and terminal
 * calls for a device, send for a socket, and telnet coding for rfc2217 alone. Writing and taking
 * share the owed half of a doubled 0xFF, so neither puts anything on the wire before it. A
 * successful port_open comes first, and port_close ends the use and makes the record closed again.
 */
#include "board_port.h"

#include "error_name.h"
#include "line_settings.h"
#include "serial_device.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Goes by the kind, not the descriptor, so a port must have its kind set before any call that
// writes, flushes or closes.
bool on_socket(const board_port& port)
{
    return port.kind != board_address_kind::path;
}

// Writes `length` bytes with one call.
ssize_t put_bytes(const board_port& port, const unsigned char* bytes, std::size_t length)
{
    if (on_socket(port)) {
        return send(port.fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return write(port.fd, bytes, length);
}

// The second half of a doubled 0xFF that did not go with the first. False, with errno, while it
// still waits.
bool put_owed_escape(board_port* port)
{
    if (port->own.escape_owed) {
        const unsigned char owed = telnet::iac;
        // Only a write of exactly one byte clears the debt; an error leaves the flag set, and the
        // next port_put or telnet answer tries again.
        port->own.escape_owed = put_bytes(*port, &owed, 1) != 1;
    }
    return !port->own.escape_owed;
}

port_open_result open_device(const board_address& address, speed_t speed, board_port* port, port_opening* opening)
{
    int fd = -1;
    // In the failing cases errno is copied out first, before snprintf or device_close can change
    // it.
    switch (device_open(address.text, &fd, &opening->refusal)) {
    case device_open_result::opened:
        break;
    case device_open_result::absent:
        opening->error = errno;
        snprintf(opening->text, sizeof opening->text, "%s", error_name(opening->error));
        return port_open_result::absent;
    case device_open_result::refused:
        return port_open_result::refused;
    case device_open_result::failed:
        opening->error = errno;
        return port_open_result::failed;
    }
    // A device whose line cannot be set is closed here, since port->fd is still -1 and port_close
    // would pass it over.
    if (line_set(fd, speed, &port->own.saved) != 0) {
        opening->error = errno;
        device_close(fd);
        return port_open_result::line_not_set;
    }
    port->fd = fd;
    return port_open_result::opened;
}

port_open_result open_network(const board_address& address, unsigned baud, int wake_fd, board_port* port,
                              port_opening* opening)
{
    board_connection connection;
    // The same size as opening->text, which lets the memcpy below copy the whole buffer.
    char problem[sizeof opening->text];
    const connect_result result = board_connect(address, baud, wake_fd, &connection, problem, sizeof problem);
    switch (result) {
    case connect_result::connected:
        break;
    case connect_result::absent:
    case connect_result::server_said:
    case connect_result::refused:
    case connect_result::other_scheme:
    case connect_result::foreign:
    case connect_result::unresolved:
    case connect_result::unusable:
        memcpy(opening->text, problem, sizeof problem);
        opening->error = connection.error;
        // The names do not map one to one: a refused negotiation becomes not_negotiated, and
        // unresolved is what remains at the end of the chain.
        return result == connect_result::absent         ? port_open_result::absent
               : result == connect_result::server_said  ? port_open_result::server_said
               : result == connect_result::refused      ? port_open_result::not_negotiated
               : result == connect_result::other_scheme ? port_open_result::other_scheme
               : result == connect_result::foreign      ? port_open_result::foreign
               : result == connect_result::unusable     ? port_open_result::unusable
                                                        : port_open_result::unresolved;
    case connect_result::failed:
        opening->error = connection.error;
        return port_open_result::failed;
    case connect_result::stopped:
        return port_open_result::stopped;
    }
    // Set only on success, so every other outcome leaves the -1 that port_open put there.
    port->fd = connection.fd;
    port->own.telnet = connection.telnet;
    // What the board said while the connection was made is the first of its bytes.
    memcpy(port->own.early, connection.early, connection.early_length);
    port->own.early_length = connection.early_length;
    port->own.early_dropped = connection.early_dropped;
    return port_open_result::opened;
}

}  // namespace

// Both records are reset before anything is tried, so a port still open must be closed first or
// its descriptor is lost. The reset also puts early_given and escape_owed back to their start.
port_open_result port_open(const board_address& address, unsigned baud, speed_t speed, int wake_fd, board_port* port,
                           port_opening* opening)
{
    *port = board_port{};
    *opening = port_opening{};
    port->kind = address.kind;
    opening->result = address_is_network(address) ? open_network(address, baud, wake_fd, port, opening)
                                                  : open_device(address, speed, port, opening);
    return opening->result;
}

bool port_in_use(const port_opening& opening)
{
    if (opening.result == port_open_result::refused) {
        return opening.refusal.fault == device_fault::held;
    }
    if (opening.result != port_open_result::server_said) {
        return false;
    }
    // ser2net's words, as format_server_message leaves them.
    for (const char* words : {"Port already in use", "Port's device already in use"}) {
        // The whole text has to match: "Port already in use, forever" does not count as in use.
        if (strcmp(opening.text, words) == 0) {
            return true;
        }
    }
    return false;
}

// On rfc2217 0xFF becomes two bytes in wire. If the socket takes one of them, the result is still
// 1 and escape_owed is set; the next call sends the other 0xFF before its own byte. A caller that
// gets -1 may offer the same byte again, as none of it went out.
int port_put(board_port* port, unsigned char byte)
{
    if (!put_owed_escape(port)) {
        return -1;
    }
    std::array<unsigned char, 2> wire{};
    const std::size_t length = port->kind == board_address_kind::rfc2217 ? telnet_escape(byte, &wire) : 1;
    // Needed for devices and tcp, where telnet_escape is not called and wire is still zero.
    wire[0] = byte;
    const ssize_t wrote = put_bytes(*port, wire.data(), length);
    if (wrote <= 0) {
        return -1;
    }
    // Half of a doubled 0xFF: the byte is on its way, and its second half goes first next time.
    port->own.escape_owed = static_cast<std::size_t>(wrote) < length;
    return 1;
}

ssize_t port_take(board_port* port, unsigned char* data, std::size_t size, std::size_t* data_count)
{
    *data_count = 0;
    // Early bytes are never mixed with a read, even when room is left: three of them with size 2
    // come as two, then one, and the call after that reads.
    if (port_early_waiting(*port)) {
        while (*data_count < size && port->own.early_given < port->own.early_length) {
            data[(*data_count)++] = port->own.early[port->own.early_given++];
        }
        return static_cast<ssize_t>(*data_count);
    }
    const ssize_t got = read(port->fd, data, size);
    // End of file, errors and ports without telnet end here, with the bytes as they were read.
    if (got <= 0 || port->kind != board_address_kind::rfc2217) {
        *data_count = got > 0 ? static_cast<std::size_t>(got) : 0;
        return got;
    }
    // Taken in place: the board's bytes are never more than the bytes read before them.
    for (ssize_t i = 0; i < got; ++i) {
        telnet_answer answer;
        // The telnet state lives in the port, not in this call, so a command split across two
        // reads is still recognised.
        const telnet_event event = telnet_take(&port->own.telnet, data[i], &answer);
        if (event.kind == telnet_event_kind::data) {
            data[(*data_count)++] = event.byte;
        }
        // An option asked again while bytes flow: answered at once, the owed half of a doubled
        // 0xFF first. A socket without room for three bytes has a server that takes nothing,
        // which the commands show.
        if (answer.length > 0 && put_owed_escape(port)) {
            const ssize_t ignored = put_bytes(*port, answer.bytes.data(), answer.length);
            (void)ignored;
        }
    }
    // The count read, not the count kept: 'a', 0xFF, 0xFF, 'b' returns 4 with *data_count 3. A
    // read holding only commands thus differs from end of file, which is 0.
    return got;
}

bool port_early_waiting(const board_port& port)
{
    return port.own.early_given < port.own.early_length;
}

std::size_t port_early_dropped(const board_port& port)
{
    return port.own.early_dropped;
}

void port_drop_input(const board_port& port)
{
    // tcflush works on terminals only and would fail on a socket.
    if (!on_socket(port)) {
        tcflush(port.fd, TCIFLUSH);
    }
}

void port_drop_output(const board_port& port)
{
    if (!on_socket(port)) {
        tcflush(port.fd, TCOFLUSH);
    }
}

const char* port_error_name(const board_port& port, const char* fallback)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a second call for the same error gets the fallback.
    if (!on_socket(port) || getsockopt(port.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error == 0) {
        return fallback;
    }
    return error_name(error);
}

void port_name(const board_port& port, const board_address& address, char* name, std::size_t size)
{
    if (on_socket(port)) {
        snprintf(name, size, "%s", address.text);
    } else {
        device_name(port.fd, address.text, name, size);
    }
}

void port_close(board_port* port)
{
    // Makes a second close, or a close after a failed open, do nothing.
    if (port->fd < 0) {
        return;
    }
    if (on_socket(*port)) {
        close(port->fd);
    } else {
        // Has to come before device_close, as restoring the settings needs the open descriptor.
        line_restore(port->fd, &port->own.saved);
        device_close(port->fd);
    }
    // The system may hand the same number to another file, which a repeated close would otherwise
    // shut.
    port->fd = -1;
}
