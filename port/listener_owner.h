// Who the other end of a connection belongs to, when it is on this machine: on the loopback or
// on one of the machine's own addresses the kernel shows the server's socket in /proc/net/tcp or
// tcp6, found by the connection's port pair seen from the other side, with the uid of the user
// whose listener accepted it; on a UNIX socket the kernel gives the listener's credentials
// (SO_PEERCRED). A port there that neither the user nor root listens on may be any
// local user's, who then gets the board's commands and can forge its replies: whoever binds a
// port first (before an ssh forward, say) has it.
#pragma once

#include <array>
#include <cstddef>

#include <sys/socket.h>
#include <sys/types.h>

/// One end of a connection as the tables show it: its address as 16 bytes (an IPv4 one as
/// ::ffff:a.b.c.d, the form a dual-stack socket shows it in) and its port.
struct tcp_end {
    std::array<unsigned char, 16> address{};
    unsigned port = 0;
};

/// The end that `address` (sockaddr_in or sockaddr_in6) names. False for another family.
bool tcp_end_of(const sockaddr_storage& address, tcp_end* end);

/// Reads one line of /proc/net/tcp or /proc/net/tcp6 (`length` bytes, not terminated), as the
/// kernel writes it: "  0: 0100007F:1F90 0100007F:D2C4 01 00000000:00000000 00:00000000 00000000
/// 1000 0 12345 ...", the addresses as the words of memory hold them, the ports in hex. False for
/// the heading and for another shape.
bool parse_tcp_line(const char* line, std::size_t length, tcp_end* local, tcp_end* remote, uid_t* uid);

/// What the tables say of a connection's other end.
enum class peer_owner {
    found,      ///< its socket is on this machine: `*uid` is its owner's
    elsewhere,  ///< no socket of this machine is that end: another host's (or another network namespace's)
    unknown,    ///< the socket's ends or the tables cannot be read
};

/// Looks for the socket of this machine whose local end is the other end of the connected socket
/// `fd` and whose remote end is `fd`'s own; on a UNIX socket, asks the kernel who listened.
peer_owner connection_peer_owner(int fd, uid_t* uid);

/// Whether a peer of that owner may be taken for the board by `user` (the effective uid): the
/// user's own or root's.
bool peer_owner_trusted(uid_t owner, uid_t user);
