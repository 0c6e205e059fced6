// A board reached by its address (board_address.h), whatever it is on: a serial device opened,
// judged and locked (serial_device.h) and its line set (line_settings.h), or a port that ser2net
// offers, connected and, for rfc2217://, negotiated (board_connection.h). One record and the calls
// that kvo-link and kvo-check both drive their board with; what each does when the board is not
// there, or goes, is the program's own.
//
// The board's bytes go as they are on a device and on a tcp:// socket. On an rfc2217:// socket
// they go inside telnet: port_put doubles 0xFF, and port_take takes the server's commands out and
// answers an option asked again at once, but never between the halves of a doubled 0xFF, which it
// would turn into a command of its own.
//
// port_open returns what the open came to; each call after it says what it returns on failure.
// The texts that both programs print of an open are made in port_messages.h.
#pragma once

#include "board_address.h"
#include "board_connection.h"
#include "device_verdict.h"
#include "rfc2217.h"

#include <cstddef>

#include <sys/types.h>
#include <termios.h>

/// What a port keeps between the calls below: the port's own, set by port_open and kept by
/// port_put, port_take and port_close. In the record only because the record is held by value; a
/// caller reads and writes none of it, and asks the calls instead (port_early_waiting,
/// port_early_dropped).
struct board_port_own {
    termios saved{};                             ///< a device's settings before its line was set
    telnet_state telnet;                         ///< where an rfc2217:// server's stream stands
    bool escape_owed = false;                    ///< the second half of a doubled 0xFF is still to go
    unsigned char early[early_bytes_size] = {};  ///< the board's bytes that came while it was connected
    std::size_t early_length = 0;                ///< how many of them
    std::size_t early_given = 0;                 ///< of them, those port_take has given
    std::size_t early_dropped = 0;               ///< the board's bytes beyond their room, dropped
};

/// A board's port: closed (`fd` -1) until port_open opens it.
struct board_port {
    int fd = -1;                                         ///< the device or the socket, for poll
    board_address_kind kind = board_address_kind::path;  ///< which of them `fd` is
    board_port_own own;                                  ///< the port's own: for the calls below alone
};

/// What an open came to.
enum class port_open_result {
    opened,          ///< the port is open
    absent,          ///< nobody there: the path names nothing now, or nobody took the connection or it
                     ///< ended without a word; `text` says why
    refused,         ///< a device that is not a board's, or that another program holds: `refusal`
    failed,          ///< the device cannot be opened: `error` (EACCES without the dialout group, ...); or no
                     ///< socket, pipe or process for a network address could be made here (EMFILE, ...)
    line_not_set,    ///< the device's line cannot be set: `error`
    server_said,     ///< the server closed the connection with a message: `text`, as it is shown
    not_negotiated,  ///< the rfc2217 negotiation or a setting failed or timed out: `text` says which
    other_scheme,    ///< the port speaks the other kind: telnet on tcp://, or no telnet on rfc2217://, whose
                     ///< wait for the COM-PORT offer's answer `text` says the end of
    foreign,         ///< the listener is on this machine and another user's than the user's or root's: `text`
                     ///< names them
    unresolved,      ///< the host has no address: `text` says why
    unusable,        ///< a UNIX socket's path names no stream socket the user may connect to: `text` says why
    stopped,         ///< the wake descriptor became readable (a stop signal) first
};

/// An open's result and what its messages need.
struct port_opening {
    port_open_result result = port_open_result::stopped;
    int error = 0;           ///< failed, line_not_set, and absent: errno (0 for an absence without one)
    device_refusal refusal;  ///< refused
    /// absent: why, as an errno name ("ENOENT", "ECONNREFUSED") or "end of file"; server_said,
    /// not_negotiated, other_scheme, foreign, unresolved: one line without the program's name
    char text[512] = {};
};

/// Opens the board at `address` into `port`. A path: device_open, then the line set to `speed`
/// both ways with the settings before kept for port_close; the descriptor blocks. A network
/// address: board_connect, rfc2217:// negotiated at `baud` 8N1, tcp:// watched for the server's
/// refusal; the socket does not block, and the board's bytes that came meanwhile are kept for
/// port_take. A readable `wake_fd` (-1 for none) ends every wait. Only `opened` leaves `port`
/// open; `opening` gets the result and, for the others, what their messages need. Returns the
/// result.
port_open_result port_open(const board_address& address, unsigned baud, speed_t speed, int wake_fd, board_port* port,
                           port_opening* opening);

/// Whether the open failed only because the port is another's for now, to be free again without
/// anyone's doing: a device held (another program's lock, or its exclusive use: EBUSY), or ser2net's
/// "Port already in use" (another client has the port) or "Port's device already in use" (another
/// program has the device on its machine, or ser2net has not yet let it go after its last client).
bool port_in_use(const port_opening& opening);

/// Writes the byte to the board with one write: send with MSG_NOSIGNAL | MSG_DONTWAIT on a socket
/// (a server that has gone is a board gone, not a signal, and no write waits on it), 0xFF doubled
/// in the same write for rfc2217://, and the second half of one that did not go whole before it.
/// Returns 1 once the byte is on its way, -1 with errno when nothing of it could be written
/// (EAGAIN: no room now).
int port_put(board_port* port, unsigned char byte);

/// Takes what has come from the board into `data`, room for `size` (at least 1): the bytes that
/// came while it was connected first, without a read; then, once they are given, with one read of
/// at most `size` bytes, whose telnet is taken out and answered. `*data_count` gets the number of
/// the board's bytes in `data`. Returns the bytes taken (which may hold no byte of the board's:
/// `*data_count` is 0 then), 0 at end of file, -1 with errno.
ssize_t port_take(board_port* port, unsigned char* data, std::size_t size, std::size_t* data_count);

/// Whether port_take still has bytes that came while the port was connected, to give without a read.
bool port_early_waiting(const board_port& port);

/// How many of the board's bytes that came while the port was connected were dropped, beyond the
/// early_bytes_size kept for port_take. 0 for a device, which has nothing to connect.
std::size_t port_early_dropped(const board_port& port);

/// Throws away what has come to a device and has not been read (tcflush TCIFLUSH): what the board
/// sent before the caller listens. A socket is left as it is. A device that fails it (one gone) is
/// found by the next port_take.
void port_drop_input(const board_port& port);

/// Throws away what was written to a device and has not gone out (tcflush TCOFLUSH), so that its
/// close waits for nothing. A socket is left as it is.
void port_drop_output(const board_port& port);

/// Why a socket reported an error (its SO_ERROR, as an errno name), or `fallback` for a device or
/// a socket without one.
const char* port_error_name(const board_port& port, const char* fallback);

/// The name the open board goes by: a device's own (/dev/ttyACM0 behind a by-id link, or the path
/// when it has none), a socket's address as given, into `name`.
void port_name(const board_port& port, const board_address& address, char* name, std::size_t size);

/// Gives the port up: a device's settings put back while it is still locked, its exclusive use
/// cleared and the device closed; a socket closed. `fd` is -1 afterwards; a closed port is left so.
void port_close(board_port* port);
