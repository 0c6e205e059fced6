/*
 * Finds which user holds the far end of a connection by bringing socket addresses and the kernel's
 * TCP table rows into one form, tcp_end, and comparing them. connection_peer_owner takes both ends
 * of its socket through tcp_end_of, then has each table row parsed by parse_tcp_line until one
 * shows the same two ends swapped. Both routes write IPv4 in the ::ffff: form, so a row of either
 * table can match. A UNIX socket leaves before the tables are read, with the kernel's credentials
 * as its answer.
 */
#include "listener_owner.h"

#include "proc_lines.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <netinet/in.h>

namespace {

// "0100007F" (4 bytes) or 32 hex digits (16), each 8 of them a word as memory holds it.
bool parse_address(const char* hex, std::size_t digits, tcp_end* end)
{
    if (digits != 8 && digits != 32) {
        return false;
    }
    end->address = {};
    const std::size_t words = digits / 8;
    // An IPv4 word goes to bytes 12 to 15, behind the ffff marker; an IPv6 address fills all 16
    // from byte 0.
    unsigned char* const into = digits == 8 ? end->address.data() + 12 : end->address.data();
    if (digits == 8) {
        end->address[10] = 0xff;
        end->address[11] = 0xff;
    }
    for (std::size_t i = 0; i < words; ++i) {
        // The hex digits of an IPv6 address run on without a break, so each 8 are copied out and
        // terminated for strtoul.
        char word[9];
        memcpy(word, hex + 8 * i, 8);
        word[8] = '\0';
        char* stop = nullptr;
        const unsigned long value = strtoul(word, &stop, 16);
        if (stop != word + 8) {
            return false;
        }
        const auto held = static_cast<std::uint32_t>(value);
        // Copied without a byte swap, which gives back the order in memory: on a little-endian
        // machine "0100007F" is 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
        memcpy(into + 4 * i, &held, sizeof held);
    }
    return true;
}

// "ADDRESS:PORT".
bool parse_end(const char* word, tcp_end* end)
{
    const char* const colon = strchr(word, ':');
    if (colon == nullptr || !parse_address(word, static_cast<std::size_t>(colon - word), end)) {
        return false;
    }
    char* stop = nullptr;
    const unsigned long port = strtoul(colon + 1, &stop, 16);
    // Refuses an empty port, trailing characters and a value too large: "10220" is 66080 in
    // decimal.
    if (stop == colon + 1 || *stop != '\0' || port > 65535) {
        return false;
    }
    end->port = static_cast<unsigned>(port);
    return true;
}

bool same_end(const tcp_end& a, const tcp_end& b)
{
    return a.port == b.port && a.address == b.address;
}

}  // namespace

bool tcp_end_of(const sockaddr_storage& address, tcp_end* end)
{
    *end = tcp_end{};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        end->address[10] = 0xff;
        end->address[11] = 0xff;
        memcpy(end->address.data() + 12, &in.sin_addr, 4);
        end->port = ntohs(in.sin_port);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        memcpy(end->address.data(), &in6.sin6_addr, 16);
        end->port = ntohs(in6.sin6_port);
        return true;
    }
    return false;
}

bool parse_tcp_line(const char* line, std::size_t length, tcp_end* local, tcp_end* remote, uid_t* uid)
{
    char text[512];
    // "SL:", the local and the remote end, the state, the queues, the timer, the retransmits, the uid.
    std::array<char*, 8> words{};
    if (!split_words(line, length, text, &words)) {
        return false;
    }
    // The heading falls out here, as its first word "sl" has no colon at its end.
    const char* const slot = words[0];
    const std::size_t sl_length = strlen(slot);
    if (sl_length < 2 || slot[sl_length - 1] != ':' || !parse_end(words[1], local) ||
        !parse_end(words[2], remote)) {
        return false;
    }
    char* stop = nullptr;
    // The uid is decimal, unlike the hex ends. `*uid` is written only once the whole line has
    // passed, while `local` and `remote` may already be changed when the result is false.
    const unsigned long owner = strtoul(words[7], &stop, 10);
    if (stop == words[7] || *stop != '\0') {
        return false;
    }
    *uid = static_cast<uid_t>(owner);
    return true;
}

peer_owner connection_peer_owner(int fd, uid_t* uid)
{
    sockaddr_storage own{};
    sockaddr_storage peer{};
    socklen_t own_length = sizeof own;
    socklen_t peer_length = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_length) != 0) {
        return peer_owner::unknown;
    }
    if (own.ss_family == AF_UNIX) {
        // The kernel keeps who listened: the one who made the socket's file may not be its server.
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            return peer_owner::unknown;
        }
        *uid = credentials.uid;
        return peer_owner::found;
    }
    tcp_end own_end;
    tcp_end peer_end;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 || !tcp_end_of(own, &own_end) ||
        !tcp_end_of(peer, &peer_end)) {
        return peer_owner::unknown;
    }
    // The server's socket may be in either table: one of an IPv6 listener takes IPv4 connections too.
    bool readable = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // any_line's false does not tell an unreadable table from one without the row, so
        // readability is noted separately for the final result.
        if (access(path, R_OK) == 0) {
            readable = true;
        }
        const bool found = any_line(path, [&](const char* line, std::size_t length) {
            tcp_end local;
            tcp_end remote;
            uid_t owner = 0;
            // The ends are compared crosswise. For a client on port 53956 connected to 4130, the
            // row wanted has local 4130 and remote 53956; compared straight, the client's own row
            // would match and give the caller's uid.
            if (!parse_tcp_line(line, length, &local, &remote, &owner) || !same_end(local, peer_end) ||
                !same_end(remote, own_end)) {
                return false;
            }
            *uid = owner;
            return true;
        });
        if (found) {
            return peer_owner::found;
        }
    }
    // One readable table is enough for `elsewhere`; `unknown` is left for when neither could be
    // read.
    return readable ? peer_owner::elsewhere : peer_owner::unknown;
}

bool peer_owner_trusted(uid_t owner, uid_t user)
{
    return owner == user || owner == 0;
}
