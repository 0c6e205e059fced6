// Where the board is: a serial device by its path, or a serial port that ser2net (or any RFC 2217
// server) offers on another machine, as `rfc2217://HOST:PORT` (telnet with com-port control) or
// `tcp://HOST:PORT` (the port's bytes as they are). Either scheme may name a UNIX socket instead,
// `rfc2217:///PATH` or `tcp:///PATH`: the local end of an ssh forward of ser2net's port, which no
// other user can reach, as a port on 127.0.0.1 can be. Parsed without opening or resolving
// anything, so that every case is tested on a table; kvo-link and kvo-check take the same addresses.
#pragma once

#include <cstddef>

#include <sys/un.h>

/// The kinds of address.
enum class board_address_kind {
    path,     ///< a serial device: everything that is not one of the two below
    rfc2217,  ///< rfc2217://HOST:PORT
    tcp,      ///< tcp://HOST:PORT, raw bytes
};

/// An address as given, and its parts for a network one.
struct board_address {
    board_address_kind kind = board_address_kind::path;
    const char* text = nullptr;  ///< as given: the name said in messages and the trace
    char host[256] = {};         ///< a name or a numeric address, without the brackets of [IPv6]
    char port[6] = {};           ///< decimal, 1 to 65535, without leading zeros
    /// A UNIX socket's absolute path (HOST and PORT empty then), or empty for HOST:PORT.
    char socket_path[sizeof(sockaddr_un::sun_path)] = {};
};

/// Reads `text` into `out`. "rfc2217://" and "tcp://" begin a network address, which must go on
/// with HOST:PORT and nothing else: HOST a name or a dotted quad, or an IPv6 address in brackets;
/// PORT 1 to 65535. Or with a UNIX socket's absolute path, which fits a sockaddr_un. Anything else
/// is a path, kept as it is. False, with a one-line description (without the program's name) in
/// `problem`, for a network address of another shape.
bool parse_board_address(const char* text, board_address* out, char* problem, std::size_t problem_size);

/// Whether `host` names this machine only: "localhost" (in any case), 127.0.0.0/8, ::1, or ::ffff:127.x.y.z.
/// Any other name is taken for another machine, whatever it resolves to.
bool host_is_loopback(const char* host);

/// True for the two network kinds, whether on HOST:PORT or on a UNIX socket.
bool address_is_network(const board_address& address);

/// True for a network address on a UNIX socket (rfc2217:///PATH, tcp:///PATH).
bool address_is_unix_socket(const board_address& address);

/// For a network address whose host is not this machine (a UNIX socket's is), the warning that its bytes go unencrypted
/// and that anyone who can reach the port can take the board, as one line without the program's
/// name or "warning: ". Returns its length, 0 (and `out` empty) for a path or a loopback host.
std::size_t format_network_warning(char* out, std::size_t size, const board_address& address);
