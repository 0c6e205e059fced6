// A host name's addresses, looked up within a bound and given up at once on a stop. getaddrinfo
// waits on the resolver without a bound of its own (a DNS server that never answers holds it for
// the resolver's every try) and cannot be cut short, so it runs in a child process of its own:
// the child writes what it found into a pipe with one write, and the parent waits on that pipe,
// its deadline and the wake descriptor, and kills and reaps the child when the wait ends first.
// No thread is left behind, and the program's own code takes nothing from the heap.
#pragma once

#include <array>
#include <cstddef>

#include <sys/socket.h>

/// How long a host name's lookup may take, in milliseconds.
constexpr int lookup_bound_ms = 5000;

/// The addresses a lookup keeps at most, in the resolver's order.
constexpr std::size_t host_addresses_max = 8;

/// One address to connect to.
struct host_address {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

/// What a lookup found.
struct host_addresses {
    std::array<host_address, host_addresses_max> entries{};
    std::size_t count = 0;
};

/// What runs in the child: fills `out` with HOST's addresses for the numeric PORT, and returns 0 or
/// getaddrinfo's error (EAI_*; EAI_SYSTEM with errno set).
using host_lookup = int (*)(const char* host, const char* port, host_addresses* out);

/// The lookup of the programs: getaddrinfo for a TCP stream, the first host_addresses_max kept.
int lookup_by_getaddrinfo(const char* host, const char* port, host_addresses* out);

enum class lookup_result {
    found,      ///< `out` holds at least one address
    not_found,  ///< the lookup gave none: `problem` says why
    timed_out,  ///< no answer by the deadline
    stopped,    ///< `wake_fd` became readable first
    failed,     ///< no child or pipe could be made: `*error` is errno (EMFILE, EAGAIN, ...)
};

/// Runs `lookup` for HOST and PORT in a child until `deadline_ms` (monotonic_ms) or a readable
/// `wake_fd` (-1 for none); a child still running then is killed, and every child is reaped
/// before the return. `problem` is one line without the program's name ("Name or service not
/// known") for not_found.
lookup_result look_up_host(const char* host, const char* port, host_lookup lookup, int wake_fd, long long deadline_ms,
                           host_addresses* out, int* error, char* problem, std::size_t problem_size);
