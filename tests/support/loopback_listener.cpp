#include "loopback_listener.h"

#include <cstdint>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvo_test {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

}  // namespace

int listen_on_loopback(int backlog, int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Bound to port 0, the socket gets a free port from the kernel, and getsockname overwrites
    // address with the one chosen.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("no listener on 127.0.0.1");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int listen_on_unix_socket(const std::string& path, int backlog)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too: copy adds no NUL, so the zeroed array
    // must keep one byte spare as the terminator.
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("a socket's path too long: " + path);
    }
    path.copy(address.sun_path, path.size());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("no listener at " + path);
    }
    return fd;
}

// port is declared first, so its initialiser 0 runs before listen_on_loopback stores the real
// number; declared after listener, it would wipe that number.
black_hole::black_hole() : listener(listen_on_loopback(0, &port)), held(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const sockaddr_in address = loopback(port);
    if (connect(held.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("the full queue's one connection was not made");
    }
}

}  // namespace kvo_test
