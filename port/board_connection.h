// A board behind a network address (board_address.h): the connection made, and for rfc2217://
// the telnet negotiation and the line set, each step bounded in time, and what the server says
// when it will not give the port, told apart from a board that is simply not there.
//
// The socket: TCP_NODELAY, so that a command goes out as soon as it is written; keepalive probes
// after 4 s of silence, every 2 s, 3 of them, and TCP_USER_TIMEOUT, so that a peer that has gone
// without a word (a machine switched off, a cable pulled) is noticed within 10 s, which TCP alone
// takes minutes for.
//
// A port on this machine (the loopback, or one of its own addresses) is taken only from a listener
// of the user's own or root's (listener_owner.h), before a byte is sent to it: another local user
// who bound it first would get the board's commands and could forge its replies.
#pragma once

#include "board_address.h"
#include "host_lookup.h"
#include "rfc2217.h"

#include <cstddef>

#include <sys/types.h>

/// How long the connect may take, whatever the number of the host's addresses, and each step of
/// the negotiation (a setting sent and its answer), in milliseconds: each bound is for the whole
/// step, however the server's bytes come.
constexpr int connect_bound_ms = 3000;
constexpr int negotiation_bound_ms = 3000;

/// While an address's connect is pending, the next one's starts after this, and the first to
/// connect is taken (RFC 8305): an address that drops the connection costs this, not the bound.
constexpr int attempt_delay_ms = 250;

/// How long a raw tcp:// connection is watched before it counts as the board: ser2net says why it
/// will not give the port (another client has it, the device cannot be opened) and closes at once,
/// while a port that is given says nothing.
constexpr int raw_settle_ms = 500;

/// Room for the board's bytes that come while the connection is made: a board sending without a
/// pause at 115200 baud fills it in more than 5 s, while ser2net's whole negotiation takes
/// milliseconds. On tcp:// what comes beyond it waits in the socket; on rfc2217://, whose stream
/// must be read for the answers, it is counted in `early_dropped`.
constexpr std::size_t early_bytes_size = 65536;
static_assert(early_bytes_size > 5 * 115200 / 10, "more than 5 s of a board at 115200 baud");

enum class connect_result {
    connected,     ///< `fd` is the board: non-blocking, its line set for rfc2217
    absent,        ///< nobody took the connection, or it ended without a word: `problem` says why
    server_said,   ///< the server closed it with a message: `problem` holds the message as it came
    refused,       ///< the negotiation or a setting failed or timed out: `problem` says which and what came
    other_scheme,  ///< the port speaks the other kind: telnet on tcp:// (`problem` empty), or on rfc2217:// no
                   ///< telnet at all came by the end of the wait for the COM-PORT offer's answer (`problem`
                   ///< says that wait's end, as for refused)
    foreign,       ///< the listener is on this machine and neither the user's nor root's: `owner`, and `problem`
                   ///< names them
    unresolved,    ///< the host has no address, or its lookup did not end within lookup_bound_ms: `problem` says why
    unusable,      ///< a UNIX socket's path that names no stream socket the user may connect to: `problem` says
                   ///< why (not a socket, permission, a path that leads nowhere)
    failed,        ///< no socket, pipe or process could be made here: `error` is errno (EMFILE, ...)
    stopped,       ///< `wake_fd` became readable (a stop signal) before the end
};

/// A connection made, and the board's bytes that came on it before it was.
struct board_connection {
    int fd = -1;
    telnet_state telnet;  ///< where the server's stream stands, to be carried on
    unsigned char early[early_bytes_size] = {};
    std::size_t early_length = 0;
    std::size_t early_dropped = 0;  ///< the board's bytes beyond `early`'s room, dropped
    int error = 0;                  ///< for failed, and absent when no address took the connection: errno
    uid_t owner = 0;                ///< for foreign: the uid of the listener's user
};

/// Connects to `address` (a network kind): HOST looked up within lookup_bound_ms, its addresses
/// raced (attempt_delay_ms apart) within connect_bound_ms; a listener on this machine that is
/// neither the user's nor root's is refused (foreign) at once. For rfc2217 it negotiates and sets the line to `baud` 8N1, each answer waited
/// for negotiation_bound_ms and checked; for tcp it watches raw_settle_ms for the server's refusal,
/// and for a telnet server's opening, which ends the watch at once: its bytes are never the board's.
/// A readable `wake_fd` (-1 for none) ends every wait. Only `connected` leaves `out->fd` open.
/// `problem` is one line without the program's name.
connect_result board_connect(const board_address& address, unsigned baud, int wake_fd, board_connection* out,
                             char* problem, std::size_t problem_size);

/// board_connect with the lookup that runs in the child given (host_lookup.h).
connect_result board_connect_with(const board_address& address, unsigned baud, int wake_fd, host_lookup lookup,
                                  board_connection* out, char* problem, std::size_t problem_size);

/// Connects to the first of `addresses` that takes the connection by `deadline_ms`, the next one
/// started attempt_delay_ms after the one before while that is pending, or at once when it fails;
/// the others are closed. Returns the socket (non-blocking), or -1 with `*error`: 0 when woken by
/// `wake_fd`, ETIMEDOUT when the time ran out, else the last failure's errno (EMFILE and the like
/// from socket() at once).
int connect_first(const host_addresses& addresses, int wake_fd, long long deadline_ms, int* error);

/// The server's message as it is shown: up to its first line end, each byte that does not print
/// as "\xNN" (text_escape.h), cut to fit. Returns the length.
std::size_t format_server_message(char* out, std::size_t size, const unsigned char* bytes, std::size_t length);
