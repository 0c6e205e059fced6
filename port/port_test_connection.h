// What port/'s connection tests share: ser2net's opening as it sends it, an address parsed from
// its text, and one connection attempt with what it came to and how long it took.
#pragma once

#include "board_connection.h"
#include "ser2net_telnet.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace port_test {

using kvo_test::ser2net_opening;

/// `text` parsed; kept alive here, since the address points into it.
inline board_address address_of(const std::string& text)
{
    static std::vector<std::string> kept;
    kept.push_back(text);
    board_address address;
    char problem[256];
    if (!parse_board_address(kept.back().c_str(), &address, problem, sizeof problem)) {
        throw std::runtime_error(problem);
    }
    return address;
}

/// One board_connect and what it came to.
struct attempt {
    connect_result result;
    std::string problem;
    std::chrono::milliseconds took;
    board_connection connection;
};

/// Connects to `text` at 115200 baud, the host looked up by `lookup`.
inline attempt connect_with(const std::string& text, int wake_fd, host_lookup lookup)
{
    attempt a{};
    char problem[512];
    const auto start = std::chrono::steady_clock::now();
    a.result = board_connect_with(address_of(text), 115200, wake_fd, lookup, &a.connection, problem, sizeof problem);
    a.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    a.problem = problem;
    return a;
}

/// Connects to `text` as the programs do.
inline attempt connect_to(const std::string& text, int wake_fd = -1)
{
    return connect_with(text, wake_fd, lookup_by_getaddrinfo);
}

}  // namespace port_test
