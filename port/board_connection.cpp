#include "board_connection.h"

#include "error_name.h"
#include "monotonic_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int keepalive_idle_s = 4;
constexpr int keepalive_interval_s = 2;
constexpr int keepalive_count = 3;
constexpr unsigned user_timeout_ms = 10000;
static_assert(keepalive_idle_s + keepalive_interval_s * keepalive_count <= 10, "a dead peer noticed within 10 s");

enum class wait_result { ready, timed_out, woken };

// Waits for `events` on `fd` until `deadline_ms`, or for `wake_fd`.
wait_result wait_for(int fd, short events, int wake_fd, long long deadline_ms)
{
    for (;;) {
        const long long left = deadline_ms - monotonic_ms();
        if (left <= 0) {
            return wait_result::timed_out;
        }
        pollfd entries[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        const int got = poll(entries, wake_fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (got < 0 && errno != EINTR) {
            return wait_result::timed_out;
        }
        if (got > 0 && wake_fd >= 0 && entries[1].revents != 0) {
            return wait_result::woken;
        }
        if (got > 0 && entries[0].revents != 0) {
            return wait_result::ready;
        }
    }
}

void set_socket_options(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepalive_idle_s, sizeof keepalive_idle_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepalive_interval_s, sizeof keepalive_interval_s);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepalive_count, sizeof keepalive_count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

// One address: a non-blocking connect, waited for until `deadline_ms`. Returns the socket, or -1
// with the error in `*error` (ETIMEDOUT when the time ran out, 0 when woken).
int connect_one(const addrinfo& info, int wake_fd, long long deadline_ms, int* error)
{
    const int fd = socket(info.ai_family, info.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, info.ai_protocol);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    set_socket_options(fd);
    if (connect(fd, info.ai_addr, info.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            *error = errno;
            close(fd);
            return -1;
        }
        const wait_result waited = wait_for(fd, POLLOUT, wake_fd, deadline_ms);
        int result = 0;
        socklen_t length = sizeof result;
        if (waited != wait_result::ready || getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0 ||
            result != 0) {
            *error = waited == wait_result::woken ? 0 : waited == wait_result::timed_out ? ETIMEDOUT : result;
            close(fd);
            return -1;
        }
    }
    return fd;
}

// Writes all of `bytes`; the socket is new and empty, so a short write means it is broken.
bool send_all(int fd, const unsigned char* bytes, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t wrote = send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// The stream while the connection is made: what came, and how it ended if it did.
struct intake {
    board_connection* connection;
    std::size_t received = 0;   // bytes from the server, telnet's included
    bool telnet_heard = false;  // an option command or a com-port answer came: the server speaks telnet
    bool ended = false;         // end of file, or a reset
    int error = 0;              // the error of a reset
    // The server's opening, read before anything was sent (hear_opening), and taken first.
    unsigned char opening[early_bytes_size] = {};
    std::size_t opening_length = 0;
    std::size_t opening_taken = 0;
};

void keep_data(board_connection* connection, unsigned char byte)
{
    if (connection->early_length < sizeof connection->early) {
        connection->early[connection->early_length++] = byte;
    }
}

// Reads what has come, up to the first event `wanted` says is the one waited for (the rest of
// the read waits in the telnet state's order: it is taken on the next call). Returns that event,
// or one of kind none when the read gave nothing wanted.
template <typename Wanted>
telnet_event take_some(intake* in, bool telnet_on, Wanted wanted)
{
    board_connection* const connection = in->connection;
    // One byte a read: an event waited for may be followed by the board's first bytes, which
    // belong to the stream after it.
    unsigned char byte = 0;
    for (;;) {
        const bool heard = in->opening_taken < in->opening_length;
        if (heard) {
            byte = in->opening[in->opening_taken++];
        }
        const ssize_t got = heard ? 1 : recv(connection->fd, &byte, 1, MSG_DONTWAIT);
        if (got == 0) {
            in->ended = true;
            return {};
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                in->ended = true;
                in->error = errno;
            }
            return {};
        }
        in->received += heard ? 0 : 1;
        if (!telnet_on) {
            keep_data(connection, byte);
            continue;
        }
        telnet_answer answer;
        const telnet_event event = telnet_take(&connection->telnet, byte, &answer);
        if (answer.length > 0 && !send_all(connection->fd, answer.bytes.data(), answer.length)) {
            in->ended = true;
            in->error = errno;
            return {};
        }
        in->telnet_heard =
            in->telnet_heard || event.kind == telnet_event_kind::option || event.kind == telnet_event_kind::com_port;
        if (event.kind == telnet_event_kind::data) {
            keep_data(connection, event.byte);
        } else if (wanted(event)) {
            return event;
        }
    }
}

// What came before a time-out, for its message.
void say_what_came(const intake& in, char* out, std::size_t size)
{
    if (in.received == 0) {
        snprintf(out, size, "nothing came");
    } else {
        snprintf(out, size, "%zu bytes came, none of them the answer", in.received);
    }
}

// The end of the stream while the connection was made: the server's message, or a plain end.
connect_result ended(const intake& in, char* problem, std::size_t size)
{
    const board_connection& connection = *in.connection;
    if (connection.early_length > 0) {
        format_server_message(problem, size, connection.early, connection.early_length);
        return connect_result::server_said;
    }
    snprintf(problem, size, "%s", in.error != 0 ? error_name(in.error) : "end of file");
    return connect_result::absent;
}

// Waits for the first event `wanted` takes. Returns it through `*event`; connected while it came.
template <typename Wanted>
connect_result wait_event(intake* in, int wake_fd, Wanted wanted, telnet_event* event, char* problem, std::size_t size,
                          const char* what)
{
    const long long deadline = monotonic_ms() + negotiation_bound_ms;
    for (;;) {
        *event = take_some(in, true, wanted);
        if (event->kind != telnet_event_kind::none) {
            return connect_result::connected;
        }
        if (in->ended) {
            return ended(*in, problem, size);
        }
        const wait_result waited = wait_for(in->connection->fd, POLLIN, wake_fd, deadline);
        if (waited == wait_result::woken) {
            return connect_result::stopped;
        }
        if (waited == wait_result::timed_out) {
            char came[64];
            say_what_came(*in, came, sizeof came);
            snprintf(problem, size, "no answer to %s within %d s (%s)", what, negotiation_bound_ms / 1000, came);
            return connect_result::refused;
        }
    }
}

// Sends a step of the negotiation. A server that has closed meanwhile may have said why before:
// what came is read first, so that its message is not lost with the failed send.
connect_result send_step(intake* in, const unsigned char* bytes, std::size_t length, char* problem, std::size_t size)
{
    if (send_all(in->connection->fd, bytes, length)) {
        return connect_result::connected;
    }
    const int error = errno;
    take_some(in, true, [](const telnet_event&) { return false; });
    in->ended = true;
    in->error = in->error != 0 ? in->error : error;
    return ended(*in, problem, size);
}

// How long a server is given to open with its own offer, and the pause that ends its opening.
constexpr int opening_wait_ms = 500;
constexpr int opening_quiet_ms = 50;

// A server that will not give the port (ser2net: "Port already in use") opens as one that will,
// says why and closes at once. Whatever reaches it after the close (an answer, the offer) is met
// with a reset, and the reset throws away its words unread. So the opening is read whole, and
// nothing sent, until the server pauses or ends; the negotiation then takes it first, as if it
// came after the offer. Returns connected, or how the stream ended (with the server's message),
// or stopped.
connect_result hear_opening(intake* in, int wake_fd, char* problem, std::size_t size)
{
    long long deadline = monotonic_ms() + opening_wait_ms;
    while (in->opening_length < sizeof in->opening) {
        const wait_result waited = wait_for(in->connection->fd, POLLIN, wake_fd, deadline);
        if (waited == wait_result::woken) {
            return connect_result::stopped;
        }
        if (waited == wait_result::timed_out) {
            return connect_result::connected;
        }
        const ssize_t got = recv(in->connection->fd, in->opening + in->opening_length,
                                 sizeof in->opening - in->opening_length, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            // Its words, taken out of the telnet around them and answered no more.
            for (std::size_t i = 0; i < in->opening_length; ++i) {
                telnet_answer unsent;
                const telnet_event event = telnet_take(&in->connection->telnet, in->opening[i], &unsent);
                if (event.kind == telnet_event_kind::data) {
                    keep_data(in->connection, event.byte);
                }
            }
            in->ended = true;
            in->error = got < 0 ? errno : 0;
            return ended(*in, problem, size);
        }
        in->opening_length += static_cast<std::size_t>(got);
        in->received += static_cast<std::size_t>(got);
        deadline = monotonic_ms() + opening_quiet_ms;
    }
    return connect_result::connected;
}

connect_result negotiate(board_connection* connection, unsigned baud, int wake_fd, char* problem, std::size_t size)
{
    intake in{connection};
    connect_result result = hear_opening(&in, wake_fd, problem, size);
    if (result != connect_result::connected) {
        return result;
    }
    unsigned char offer[32];
    const std::size_t offer_length = telnet_offer(&connection->telnet, offer, sizeof offer);
    result = send_step(&in, offer, offer_length, problem, size);
    if (result != connect_result::connected) {
        return result;
    }
    telnet_event event;
    const auto com_port_said = [](const telnet_event& e) {
        return e.kind == telnet_event_kind::option && e.option == telnet::com_port &&
               (e.verb == telnet::do_ || e.verb == telnet::dont);
    };
    result = wait_event(&in, wake_fd, com_port_said, &event, problem, size, "the offer of COM-PORT-OPTION");
    // Nothing of telnet all that while, not even the opening that ser2net's telnet accepter sends at
    // once: a raw port, whose board has had the offer's bytes as commands.
    if (result == connect_result::refused && !in.telnet_heard) {
        return connect_result::other_scheme;
    }
    if (result != connect_result::connected) {
        return result;
    }
    if (event.verb == telnet::dont) {
        snprintf(problem, size, "the server refuses COM-PORT-OPTION: no RFC 2217 there");
        return connect_result::refused;
    }
    for (const line_request& request : line_requests(baud)) {
        unsigned char bytes[16];
        char asked[16];
        format_line_value(asked, sizeof asked, request.command, request.value);
        char what[64];
        snprintf(what, sizeof what, "%s %s", com_port_command_name(request.command), asked);
        result = send_step(&in, bytes, encode_line_request(request, bytes, sizeof bytes), problem, size);
        if (result != connect_result::connected) {
            return result;
        }
        const auto answer_to = [&request](const telnet_event& e) { return answers_request(e, request); };
        result = wait_event(&in, wake_fd, answer_to, &event, problem, size, what);
        if (result != connect_result::connected) {
            return result;
        }
        unsigned taken = 0;
        if (!answer_value(event, request, &taken)) {
            snprintf(problem, size, "%s answered with %zu bytes", what, event.value_length);
            return connect_result::refused;
        }
        if (taken != request.value) {
            char answered[16];
            format_line_value(answered, sizeof answered, request.command, taken);
            snprintf(problem, size, "%s answered %s", what, answered);
            return connect_result::refused;
        }
    }
    return connect_result::connected;
}

// A raw port given says nothing; one refused says why and closes at once. A telnet accepter opens
// with its options at once: told before its bytes could pass for the board's, or its words for a
// refusal.
connect_result settle(board_connection* connection, int wake_fd, char* problem, std::size_t size)
{
    intake in{connection};
    const long long deadline = monotonic_ms() + raw_settle_ms;
    for (;;) {
        take_some(&in, false, [](const telnet_event&) { return false; });
        if (telnet_start_of(connection->early, connection->early_length) == telnet_start::telnet) {
            return connect_result::other_scheme;
        }
        if (in.ended) {
            return ended(in, problem, size);
        }
        const wait_result waited = wait_for(connection->fd, POLLIN, wake_fd, deadline);
        if (waited == wait_result::woken) {
            return connect_result::stopped;
        }
        if (waited == wait_result::timed_out) {
            return connect_result::connected;
        }
    }
}

}  // namespace

connect_result board_connect(const board_address& address, unsigned baud, int wake_fd, board_connection* out,
                             char* problem, std::size_t problem_size)
{
    *out = board_connection{};
    problem[0] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(address.host, address.port, &hints, &found);
    if (resolved != 0) {
        snprintf(problem, problem_size, "cannot resolve %s: %s", address.host, gai_strerror(resolved));
        return connect_result::unresolved;
    }
    const long long deadline = monotonic_ms() + connect_bound_ms;
    int error = ECONNREFUSED;
    for (const addrinfo* info = found; info != nullptr && out->fd < 0; info = info->ai_next) {
        out->fd = connect_one(*info, wake_fd, deadline, &error);
        if (out->fd < 0 && error == 0) {
            freeaddrinfo(found);
            return connect_result::stopped;
        }
    }
    freeaddrinfo(found);
    if (out->fd < 0) {
        snprintf(problem, problem_size, "%s", error_name(error));
        return connect_result::absent;
    }
    const connect_result result = address.kind == board_address_kind::rfc2217
                                      ? negotiate(out, baud, wake_fd, problem, problem_size)
                                      : settle(out, wake_fd, problem, problem_size);
    if (result != connect_result::connected) {
        close(out->fd);
        out->fd = -1;
    }
    return result;
}

std::size_t format_server_message(char* out, std::size_t size, const unsigned char* bytes, std::size_t length)
{
    if (size == 0) {
        return 0;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < length && written + 1 < size; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            break;
        }
        out[written++] = bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '.';
    }
    out[written] = '\0';
    return written;
}
