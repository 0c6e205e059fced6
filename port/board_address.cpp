/*
 * Splits the text that says where the board is into a kind and its parts, and answers questions
 * about the result. The parser picks the scheme first, then one of three shapes by the next
 * character: a slash for a socket path, a bracket for IPv6, anything else for a host name. The
 * host and port are copied only after both have passed their checks, but kind and text are set
 * earlier, so the parts count only when it returned true. The later functions rely on that and
 * keep no state.
 */
#include "board_address.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

struct scheme {
    const char* prefix;
    board_address_kind kind;
};

// Neither prefix begins the other, so at most one matches and the order does not matter.
constexpr scheme schemes[] = {
    {"rfc2217://", board_address_kind::rfc2217},
    {"tcp://", board_address_kind::tcp},
};

// 1 to 65535 in decimal, digits only and no leading zero: "08080" is a typing slip, not a port.
bool port_valid(const char* port, std::size_t length)
{
    // Five digits keep the value at 99999 or less, so it cannot overflow; 65536 gets past this and
    // fails at the final comparison.
    if (length == 0 || length > 5 || port[0] == '0') {
        return false;
    }
    unsigned long value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (port[i] < '0' || port[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(port[i] - '0');
    }
    return value <= 65535;
}

// A name's characters: letters, digits, '-', '.' and '_' (which some local names carry).
bool host_name_valid(const char* host, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const char c = host[i];
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (!fits) {
            return false;
        }
    }
    return length > 0;
}

}  // namespace

bool parse_board_address(const char* text, board_address* out, char* problem, std::size_t problem_size)
{
    *out = board_address{};
    // Only the pointer is kept, so the caller's text must outlive the address.
    out->text = text;
    problem[0] = '\0';
    const scheme* found = nullptr;
    for (const scheme& s : schemes) {
        if (strncmp(text, s.prefix, strlen(s.prefix)) == 0) {
            found = &s;
        }
    }
    if (found == nullptr) {
        return true;
    }
    out->kind = found->kind;
    const char* const rest = text + strlen(found->prefix);
    if (rest[0] == '/') {
        if (strlen(rest) >= sizeof out->socket_path) {
            snprintf(problem, problem_size, "%s: a socket's path of at most %zu bytes is wanted", text,
                     sizeof out->socket_path - 1);
            return false;
        }
        snprintf(out->socket_path, sizeof out->socket_path, "%s", rest);
        return true;
    }
    const char* host = rest;
    std::size_t host_length = 0;
    const char* after = nullptr;  // the ':' before the port
    if (rest[0] == '[') {
        const char* const close = strchr(rest, ']');
        host = rest + 1;
        host_length = close != nullptr ? static_cast<std::size_t>(close - host) : 0;
        after = close != nullptr && close[1] == ':' ? close + 1 : nullptr;
        in6_addr ignored{};
        char written[INET6_ADDRSTRLEN] = {};
        // The length is tested before the copy, which keeps it inside the buffer; the zeroed
        // buffer then ends the string for inet_pton.
        if (close == nullptr || host_length >= sizeof written ||
            (memcpy(written, host, host_length), inet_pton(AF_INET6, written, &ignored) != 1)) {
            snprintf(problem, problem_size, "%s: an IPv6 address in brackets, such as [::1], is wanted", text);
            return false;
        }
    } else {
        // The last colon splits host from port. An unbracketed "::1" gives the host ":", which is
        // refused.
        after = strrchr(rest, ':');
        host_length = after != nullptr ? static_cast<std::size_t>(after - rest) : strlen(rest);
        if (!host_name_valid(host, host_length) || host_length >= sizeof out->host) {
            snprintf(problem, problem_size,
                     "%s: HOST:PORT is wanted after %s (an IPv6 address in brackets), or a socket's absolute path",
                     text, found->prefix);
            return false;
        }
    }
    const char* const port = after != nullptr ? after + 1 : "";
    if (after == nullptr || !port_valid(port, strlen(port))) {
        snprintf(problem, problem_size, "%s: a port from 1 to 65535 is wanted after the host", text);
        return false;
    }
    memcpy(out->host, host, host_length);
    out->host[host_length] = '\0';
    snprintf(out->port, sizeof out->port, "%s", port);
    return true;
}

bool host_is_loopback(const char* host)
{
    if (strcasecmp(host, "localhost") == 0) {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host, &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        // A mapped address holds its IPv4 octets in bytes 12 to 15.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

bool address_is_network(const board_address& address)
{
    return address.kind != board_address_kind::path;
}

bool address_is_unix_socket(const board_address& address)
{
    return address_is_network(address) && address.socket_path[0] != '\0';
}

std::size_t format_network_warning(char* out, std::size_t size, const board_address& address)
{
    if (size > 0) {
        out[0] = '\0';
    }
    if (!address_is_network(address) || address_is_unix_socket(address) || host_is_loopback(address.host)) {
        return 0;
    }
    const int length = snprintf(out, size,
                                "%s is not this machine: the bytes to and from the board go unencrypted, and anyone "
                                "who can reach port %s there can take the board (bind ser2net to 127.0.0.1 and reach "
                                "it through ssh -L)",
                                address.host, address.port);
    // snprintf returns the untruncated length, so a line of 200 characters in a buffer of 100 is
    // reported as 99.
    return length < 0 ? 0 : static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : size - 1;
}
