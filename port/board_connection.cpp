#include "board_connection.h"

#include "deadline_wait.h"
#include "error_name.h"
#include "listener_owner.h"
#include "text_escape.h"
#include "monotonic_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int keepalive_idle_s = 4;
constexpr int keepalive_interval_s = 2;
constexpr int keepalive_count = 3;
constexpr unsigned user_timeout_ms = 10000;
static_assert(keepalive_idle_s + keepalive_interval_s * keepalive_count <= 10, "a dead peer noticed within 10 s");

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

// An address's socket, its connect begun. Returns it, or -1 with errno.
int start_connect(const host_address& entry)
{
    const int fd = socket(entry.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (entry.family != AF_UNIX) {
        set_socket_options(fd);
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&entry.address), entry.length) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The errors of socket() that are this machine's, not the address's: no other address would do better.
bool error_is_local(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool wake_readable(int wake_fd)
{
    pollfd entry{wake_fd, POLLIN, 0};
    return wake_fd >= 0 && poll(&entry, 1, 0) > 0 && entry.revents != 0;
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

// How much one read takes while the connection is made.
constexpr std::size_t chunk_size = 4096;

// The stream while the connection is made: what came, and how it ended if it did.
struct intake {
    board_connection* connection;
    std::size_t received = 0;   // bytes from the server, telnet's included
    bool telnet_heard = false;  // one of telnet's commands came: the server speaks telnet
    bool ended = false;         // end of file, or a reset
    int error = 0;              // the error of a reset
    // The last read, taken a byte at a time: an event waited for may be followed by the board's
    // first bytes, which belong to the stream after it and are taken on the next call. The first
    // read is the server's opening, read whole before anything was sent (hear_opening).
    unsigned char chunk[chunk_size] = {};
    std::size_t chunk_length = 0;
    std::size_t chunk_taken = 0;
};

void keep_data(board_connection* connection, unsigned char byte)
{
    if (connection->early_length < sizeof connection->early) {
        connection->early[connection->early_length++] = byte;
    } else {
        ++connection->early_dropped;
    }
}

// How a take ended short of an event wanted.
enum class take_end { wanted, drained, ended, out_of_time, woken };

// Takes `in`'s next byte through telnet: the board's data kept, an option answered. Returns its
// event, of kind none when the answer could not go (`in->ended` then).
telnet_event take_byte(intake* in)
{
    board_connection* const connection = in->connection;
    telnet_answer answer;
    const telnet_event event = telnet_take(&connection->telnet, in->chunk[in->chunk_taken++], &answer);
    if (answer.length > 0 && !send_all(connection->fd, answer.bytes.data(), answer.length)) {
        in->ended = true;
        in->error = errno;
        return {};
    }
    in->telnet_heard = in->telnet_heard || event.kind == telnet_event_kind::option ||
                       event.kind == telnet_event_kind::com_port || connection->telnet.command_heard;
    if (event.kind == telnet_event_kind::data) {
        keep_data(connection, event.byte);
    }
    return event;
}

// Reads what has come, a chunk at a time, up to the first event `wanted` says is the one waited
// for (`*event`). Between chunks the step's `deadline_ms` and `wake_fd` are looked at, so that a
// server that sends for ever holds the step no longer than its bound, and a stop ends it at once.
template <typename Wanted>
take_end take_some(intake* in, Wanted wanted, int wake_fd, long long deadline_ms, telnet_event* event)
{
    for (;;) {
        if (in->chunk_taken == in->chunk_length) {
            if (wake_readable(wake_fd)) {
                return take_end::woken;
            }
            if (monotonic_ms() >= deadline_ms) {
                return take_end::out_of_time;
            }
            const ssize_t got = recv(in->connection->fd, in->chunk, sizeof in->chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                return take_end::drained;
            }
            if (got <= 0) {
                in->ended = true;
                in->error = got < 0 ? errno : 0;
                return take_end::ended;
            }
            in->chunk_length = static_cast<std::size_t>(got);
            in->chunk_taken = 0;
            in->received += in->chunk_length;
        }
        *event = take_byte(in);
        if (in->ended) {
            return take_end::ended;
        }
        if (event->kind != telnet_event_kind::data && event->kind != telnet_event_kind::none && wanted(*event)) {
            return take_end::wanted;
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

// Waits until `deadline_ms` for the first event `wanted` takes. Returns it through `*event`;
// connected while it came.
template <typename Wanted>
connect_result wait_event(intake* in, int wake_fd, long long deadline_ms, Wanted wanted, telnet_event* event,
                          char* problem, std::size_t size, const char* what)
{
    for (;;) {
        take_end end = take_some(in, wanted, wake_fd, deadline_ms, event);
        if (end == take_end::drained) {
            const wait_result waited = wait_for(in->connection->fd, POLLIN, wake_fd, deadline_ms);
            end = waited == wait_result::woken       ? take_end::woken
                  : waited == wait_result::timed_out ? take_end::out_of_time
                                                     : take_end::drained;
        }
        switch (end) {
        case take_end::wanted:
            return connect_result::connected;
        case take_end::ended:
            return ended(*in, problem, size);
        case take_end::woken:
            return connect_result::stopped;
        case take_end::out_of_time: {
            char came[64];
            say_what_came(*in, came, sizeof came);
            snprintf(problem, size, "no answer to %s within %d s (%s)", what, negotiation_bound_ms / 1000, came);
            return connect_result::refused;
        }
        case take_end::drained:
            break;
        }
    }
}

// Sends a step of the negotiation. A server that has closed meanwhile may have said why before:
// what came is read first (until `deadline_ms`), so that its message is not lost with the failed
// send.
connect_result send_step(intake* in, const unsigned char* bytes, std::size_t length, int wake_fd,
                         long long deadline_ms, char* problem, std::size_t size)
{
    if (send_all(in->connection->fd, bytes, length)) {
        return connect_result::connected;
    }
    const int error = errno;
    telnet_event ignored;
    if (take_some(in, [](const telnet_event&) { return false; }, wake_fd, deadline_ms, &ignored) == take_end::woken) {
        return connect_result::stopped;
    }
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
// nothing sent, until the server pauses or ends, or opening_wait_ms have passed whatever came;
// the negotiation then takes it first, as if it came after the offer. Returns connected, or how
// the stream ended (with the server's message), or stopped.
connect_result hear_opening(intake* in, int wake_fd, char* problem, std::size_t size)
{
    const long long deadline = monotonic_ms() + opening_wait_ms;
    long long quiet_at = deadline;
    while (in->chunk_length < sizeof in->chunk) {
        const wait_result waited =
            wait_for(in->connection->fd, POLLIN, wake_fd, quiet_at < deadline ? quiet_at : deadline);
        if (waited == wait_result::woken) {
            return connect_result::stopped;
        }
        if (waited == wait_result::timed_out) {
            return connect_result::connected;
        }
        const ssize_t got = recv(in->connection->fd, in->chunk + in->chunk_length, sizeof in->chunk - in->chunk_length,
                                 MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            // Its words, taken out of the telnet around them and answered no more.
            for (std::size_t i = 0; i < in->chunk_length; ++i) {
                telnet_answer unsent;
                const telnet_event event = telnet_take(&in->connection->telnet, in->chunk[i], &unsent);
                if (event.kind == telnet_event_kind::data) {
                    keep_data(in->connection, event.byte);
                }
            }
            in->ended = true;
            in->error = got < 0 ? errno : 0;
            return ended(*in, problem, size);
        }
        in->chunk_length += static_cast<std::size_t>(got);
        in->received += static_cast<std::size_t>(got);
        quiet_at = monotonic_ms() + opening_quiet_ms;
    }
    return connect_result::connected;
}

// What came behind the last answer in its read belongs to the board's stream: taken as the port
// takes the rest.
void take_rest(intake* in)
{
    while (in->chunk_taken < in->chunk_length && !in->ended) {
        take_byte(in);
    }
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
    long long deadline = monotonic_ms() + negotiation_bound_ms;
    result = send_step(&in, offer, offer_length, wake_fd, deadline, problem, size);
    if (result != connect_result::connected) {
        return result;
    }
    telnet_event event;
    const auto com_port_said = [](const telnet_event& e) {
        return e.kind == telnet_event_kind::option && e.option == telnet::com_port &&
               (e.verb == telnet::do_ || e.verb == telnet::dont);
    };
    result = wait_event(&in, wake_fd, deadline, com_port_said, &event, problem, size, "the offer of COM-PORT-OPTION");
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
        deadline = monotonic_ms() + negotiation_bound_ms;
        result = send_step(&in, bytes, encode_line_request(request, bytes, sizeof bytes), wake_fd, deadline, problem,
                           size);
        if (result != connect_result::connected) {
            return result;
        }
        const auto answer_to = [&request](const telnet_event& e) { return answers_request(e, request); };
        result = wait_event(&in, wake_fd, deadline, answer_to, &event, problem, size, what);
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
    take_rest(&in);
    return connect_result::connected;
}

// A raw port given says nothing; one refused says why and closes at once. A telnet accepter opens
// with its options at once: told before its bytes could pass for the board's, or its words for a
// refusal. The bytes are read straight into the board's room, no more than it holds: once it is
// full no refusal can be coming (none is that long), and the rest waits in the socket.
connect_result settle(board_connection* connection, int wake_fd, char* problem, std::size_t size)
{
    intake in{connection};
    const long long deadline = monotonic_ms() + raw_settle_ms;
    for (;;) {
        const std::size_t room = sizeof connection->early - connection->early_length;
        if (room == 0) {
            return connect_result::connected;
        }
        if (wake_readable(wake_fd)) {
            return connect_result::stopped;
        }
        if (monotonic_ms() >= deadline) {
            return connect_result::connected;
        }
        const ssize_t got = recv(connection->fd, connection->early + connection->early_length,
                                 room < chunk_size ? room : chunk_size, MSG_DONTWAIT);
        if (got > 0) {
            connection->early_length += static_cast<std::size_t>(got);
            if (telnet_start_of(connection->early, connection->early_length) == telnet_start::telnet) {
                return connect_result::other_scheme;
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || errno != EAGAIN) {
            in.ended = true;
            in.error = got < 0 ? errno : 0;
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

// Whose listener the connected socket reached, when it is on this machine and neither the user's
// nor root's: true with its uid in `*owner` and the words for it, naming the user as the system
// does ("nobody"), in `problem`.
bool reached_foreign_listener(int fd, uid_t* owner, char* problem, std::size_t size)
{
    if (connection_peer_owner(fd, owner) != peer_owner::found || peer_owner_trusted(*owner, geteuid())) {
        return false;
    }
    passwd entry{};
    passwd* found = nullptr;
    char names[1024];
    if (getpwuid_r(*owner, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
        snprintf(problem, size, "the listener on this machine is %s's (uid %u), neither yours nor root's",
                 found->pw_name, static_cast<unsigned>(*owner));
    } else {
        snprintf(problem, size, "the listener on this machine is uid %u's, neither yours nor root's",
                 static_cast<unsigned>(*owner));
    }
    return true;
}

// A UNIX socket's one address: nothing to look up.
lookup_result unix_socket_address(const char* path, host_addresses* out)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    host_address& entry = out->entries[0];
    memcpy(&entry.address, &address, sizeof address);
    entry.length = sizeof address;
    entry.family = AF_UNIX;
    out->count = 1;
    return lookup_result::found;
}

// Why a UNIX socket's path could not be connected to: what may come back (nothing there yet, a
// socket left by a forward that has ended, a listener too busy now) is absent; a path that names
// no stream socket this user may reach is unusable, said with its reason, as a device path that
// is not a terminal is refused.
connect_result unix_socket_fault(const char* path, int error, char* problem, std::size_t size)
{
    struct stat info {};
    if (error == ECONNREFUSED && stat(path, &info) == 0 && !S_ISSOCK(info.st_mode)) {
        snprintf(problem, size, "not a socket but %s", S_ISDIR(info.st_mode)    ? "a directory"
                                                      : S_ISFIFO(info.st_mode) ? "a FIFO"
                                                      : S_ISREG(info.st_mode)  ? "a regular file"
                                                                               : "a device or another kind of file");
        return connect_result::unusable;
    }
    if (error == EACCES || error == EPERM) {
        snprintf(problem, size,
                 "cannot connect to it (%s): a socket of another user's, or a directory on its way closed to you",
                 error_name(error));
        return connect_result::unusable;
    }
    if (error == EPROTOTYPE) {
        snprintf(problem, size, "a socket of another kind than a stream's (EPROTOTYPE)");
        return connect_result::unusable;
    }
    if (error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG) {
        snprintf(problem, size, "no socket can be reached by this path (%s)", error_name(error));
        return connect_result::unusable;
    }
    snprintf(problem, size, "%s", error_name(error));
    return connect_result::absent;
}

// Closes every socket of `fds` but `kept`.
void close_others(int* fds, std::size_t count, int kept)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i] >= 0 && fds[i] != kept) {
            close(fds[i]);
        }
        fds[i] = -1;
    }
}

}  // namespace

int connect_first(const host_addresses& addresses, int wake_fd, long long deadline_ms, int* error)
{
    int fds[host_addresses_max];
    std::size_t started = 0;
    std::size_t pending = 0;
    long long next_start_ms = monotonic_ms();
    *error = ECONNREFUSED;
    for (;;) {
        const long long now = monotonic_ms();
        if (started < addresses.count && (pending == 0 || now >= next_start_ms)) {
            const int fd = start_connect(addresses.entries[started]);
            fds[started++] = fd;
            if (fd < 0) {
                *error = errno;
                if (error_is_local(*error)) {
                    close_others(fds, started, -1);
                    return -1;
                }
                continue;
            }
            ++pending;
            next_start_ms = now + attempt_delay_ms;
        }
        if (pending == 0) {
            return -1;
        }
        const long long wait_until =
            started < addresses.count && next_start_ms < deadline_ms ? next_start_ms : deadline_ms;
        pollfd entries[host_addresses_max + 1];
        std::size_t watched = 0;
        for (std::size_t i = 0; i < started; ++i) {
            entries[watched++] = {fds[i], POLLOUT, 0};  // a closed one (-1) is not polled
        }
        entries[watched] = {wake_fd, POLLIN, 0};
        const long long left = wait_until - now;
        const int ready = poll(entries, watched + 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0 && entries[watched].revents != 0) {
            close_others(fds, started, -1);
            *error = 0;
            return -1;
        }
        for (std::size_t i = 0; ready > 0 && i < started; ++i) {
            if (fds[i] < 0 || entries[i].revents == 0) {
                continue;
            }
            int result = 0;
            socklen_t length = sizeof result;
            if (getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &result, &length) == 0 && result == 0) {
                const int won = fds[i];
                close_others(fds, started, won);
                return won;
            }
            *error = result != 0 ? result : errno;
            close(fds[i]);
            fds[i] = -1;
            --pending;
            // A failure starts the next at once.
            next_start_ms = monotonic_ms();
        }
        if (monotonic_ms() >= deadline_ms) {
            close_others(fds, started, -1);
            *error = ETIMEDOUT;
            return -1;
        }
    }
}

connect_result board_connect_with(const board_address& address, unsigned baud, int wake_fd, host_lookup lookup,
                                  board_connection* out, char* problem, std::size_t problem_size)
{
    *out = board_connection{};
    problem[0] = '\0';
    host_addresses addresses;
    char why[256];
    int error = 0;
    const lookup_result looked =
        address_is_unix_socket(address)
            ? unix_socket_address(address.socket_path, &addresses)
            : look_up_host(address.host, address.port, lookup, wake_fd, monotonic_ms() + lookup_bound_ms, &addresses,
                           &error, why, sizeof why);
    switch (looked) {
    case lookup_result::found:
        break;
    case lookup_result::not_found:
        snprintf(problem, problem_size, "cannot resolve %s: %s", address.host, why);
        return connect_result::unresolved;
    case lookup_result::timed_out:
        snprintf(problem, problem_size, "cannot resolve %s: no answer within %d s", address.host,
                 lookup_bound_ms / 1000);
        return connect_result::unresolved;
    case lookup_result::stopped:
        return connect_result::stopped;
    case lookup_result::failed:
        out->error = error;
        return connect_result::failed;
    }
    out->fd = connect_first(addresses, wake_fd, monotonic_ms() + connect_bound_ms, &error);
    if (out->fd < 0 && error == 0) {
        return connect_result::stopped;
    }
    if (out->fd < 0 && error_is_local(error)) {
        out->error = error;
        return connect_result::failed;
    }
    if (out->fd < 0) {
        out->error = error;
        if (address_is_unix_socket(address)) {
            return unix_socket_fault(address.socket_path, error, problem, problem_size);
        }
        snprintf(problem, problem_size, "%s", error_name(error));
        return connect_result::absent;
    }
    // Nothing sent yet: a foreign listener gets not even the offer.
    const connect_result result = reached_foreign_listener(out->fd, &out->owner, problem, problem_size)
                                      ? connect_result::foreign
                                  : address.kind == board_address_kind::rfc2217
                                      ? negotiate(out, baud, wake_fd, problem, problem_size)
                                      : settle(out, wake_fd, problem, problem_size);
    if (result != connect_result::connected) {
        close(out->fd);
        out->fd = -1;
    }
    return result;
}

connect_result board_connect(const board_address& address, unsigned baud, int wake_fd, board_connection* out,
                             char* problem, std::size_t problem_size)
{
    return board_connect_with(address, baud, wake_fd, lookup_by_getaddrinfo, out, problem, problem_size);
}

std::size_t format_server_message(char* out, std::size_t size, const unsigned char* bytes, std::size_t length)
{
    std::size_t line = 0;
    while (line < length && bytes[line] != '\r' && bytes[line] != '\n') {
        ++line;
    }
    return format_shown(out, size, bytes, line);
}
