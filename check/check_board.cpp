#include "check_board.h"

#include "check_signals.h"
#include "line_settings.h"
#include "monotonic_clock.h"
#include "pipe_io.h"
#include "pipe_pair.h"
#include "pipe_stale_bytes.h"
#include "serial_device.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the command pipe is looked at for a reader.
constexpr int reader_poll_ms = 50;

// Waits for a reader of the command pipe, as kvo-link waits for one of its reply pipe: a blocking
// open would wait for ever. Returns a write end of its own, -1 when the path cannot be opened so
// (missing, a directory: open_write_end then says why), -2 at the deadline, -3 on a stop signal.
int wait_for_reader(const char* path, int wake_fd, long long deadline_us)
{
    for (;;) {
        const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) {
            return fd;
        }
        const long long left_us = deadline_us - monotonic_us();
        if (left_us <= 0) {
            return -2;
        }
        pollfd entry{wake_fd, POLLIN, 0};
        poll(&entry, 1, static_cast<int>(left_us / 1000 < reader_poll_ms ? left_us / 1000 + 1 : reader_poll_ms));
        if (check_stop_signal() != 0) {
            return -3;
        }
    }
}

void close_if_open(int* fd)
{
    if (*fd >= 0) {
        io_close(*fd);
        *fd = -1;
    }
}

bool on_socket(const board_line& line)
{
    return line.network != board_address_kind::path;
}

// Writes `length` bytes with one call. A socket gets MSG_NOSIGNAL and MSG_DONTWAIT, as kvo-link's
// does: a server that has gone or takes nothing is the board's side gone, not a signal or a hang.
ssize_t put_bytes(const board_line& line, const unsigned char* bytes, std::size_t length)
{
    if (on_socket(line)) {
        return send(line.command_fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return write(line.command_fd, bytes, length);
}

// The second half of a doubled 0xFF that did not go with the first. False when it still waits.
bool put_owed_escape(board_line* line)
{
    if (line->escape_owed) {
        const unsigned char owed = telnet::iac;
        line->escape_owed = put_bytes(*line, &owed, 1) != 1;
    }
    return !line->escape_owed;
}

// A board that ser2net offers: connected, negotiated and set as kvo-link connects to it, each step
// bounded and ended by a stop. The check waits for no board to come back: nobody there, the
// server's refusal (another client has the port, the device cannot be opened there) or a failed
// negotiation is said once and refuses the address.
open_outcome open_board_network(board_line* line, const board_address& address, unsigned baud)
{
    char warning[512];
    if (format_network_warning(warning, sizeof warning, address) > 0) {
        fprintf(stderr, "kvo-check: warning: %s\n", warning);
    }
    board_connection connection;
    char problem[512];
    switch (board_connect(address, baud, line->wake_fd, &connection, problem, sizeof problem)) {
    case connect_result::connected:
        break;
    case connect_result::absent:
        fprintf(stderr,
                "kvo-check: no board on %s (%s): check that ser2net runs there, or the tunnel to it, and that the "
                "address is right\n",
                address.text, problem);
        return open_outcome::refused;
    case connect_result::server_said:
        fprintf(stderr, "kvo-check: %s says \"%s\"\n", address.text, problem);
        return open_outcome::refused;
    case connect_result::refused:
    case connect_result::unresolved:
        fprintf(stderr, "kvo-check: %s: %s\n", address.text, problem);
        return open_outcome::refused;
    case connect_result::stopped:
        return open_outcome::stopped;
    }
    line->network = address.kind;
    line->command_fd = connection.fd;
    line->reply_fd = connection.fd;
    line->telnet = connection.telnet;
    line->escape_owed = false;
    // What the board said while the connection was made is the first of its bytes.
    memcpy(line->early, connection.early, connection.early_length);
    line->early_length = connection.early_length;
    line->early_taken = 0;
    if (address.kind == board_address_kind::rfc2217) {
        fprintf(stderr, "kvo-check: board on %s, %u 8N1\n", address.text, baud);
    } else {
        fprintf(stderr, "kvo-check: board on %s\n", address.text);
    }
    return open_outcome::opened;
}

}  // namespace

open_outcome open_board_pipes(board_line* line, const char* command_pipe, const char* reply_pipe)
{
    line->path = command_pipe;
    line->device = false;
    // The controller's checks and lock: one reader per reply pipe.
    const pipe_pair begun = begin_pipe_pair(reply_pipe, command_pipe);
    if (refused_before_write_end(begun)) {
        report_pipe_fault(begun.refused_path, begun.fault);
        return open_outcome::refused;
    }
    int read_fd = begun.read_fd;
    int probe = wait_for_reader(command_pipe, line->wake_fd, monotonic_us() + board_wait_ms * 1000LL);
    if (probe == -2 || probe == -3) {
        close_if_open(&read_fd);
        return probe == -2 ? open_outcome::no_board : open_outcome::stopped;
    }
    pipe_fault write_fault = pipe_fault::none;
    const int write_fd = open_write_end(command_pipe, &write_fault);
    close_if_open(&probe);
    const pipe_pair ends = finish_pipe_pair(begun, write_fd, write_fault, command_pipe);
    if (ends.fault != pipe_fault::none) {
        report_pipe_fault(ends.refused_path, ends.fault);
        return open_outcome::refused;
    }
    line->command_fd = ends.write_fd;
    line->reply_fd = ends.read_fd;
    // Whatever waits in the reply pipe answered somebody before the check.
    io_drop_stale(line->reply_fd);
    return open_outcome::opened;
}

open_outcome open_board_device(board_line* line, const board_address& address, speed_t speed, unsigned baud)
{
    const char* const device = address.text;
    line->path = device;
    if (address_is_network(address)) {
        return open_board_network(line, address, baud);
    }
    line->device = true;
    int fd = -1;
    device_refusal refusal;
    switch (device_open(device, &fd, &refusal)) {
    case device_open_result::opened:
        break;
    case device_open_result::absent:
        fprintf(stderr, "kvo-check: no board on %s (%s): check that it is plugged in and that the path is right: "
                        "ls /dev/serial/by-id\n",
                device, error_name(errno));
        return open_outcome::refused;
    case device_open_result::refused: {
        char text[2 * 256 + 4096];
        format_device_refusal(text, sizeof text, device, refusal);
        fprintf(stderr, "kvo-check: %s\n", text);
        return open_outcome::refused;
    }
    case device_open_result::failed:
        fprintf(stderr, "kvo-check: cannot open %s: %s%s\n", device, strerror(errno),
                errno == EACCES ? " (is the user in the dialout group?)" : "");
        return open_outcome::refused;
    }
    if (line_set(fd, speed, &line->saved) != 0) {
        fprintf(stderr, "kvo-check: cannot set the line on %s: %s\n", device, strerror(errno));
        device_close(fd);
        return open_outcome::refused;
    }
    // What waits in the line's input came before the check.
    tcflush(fd, TCIFLUSH);
    char name[256];
    device_name(fd, device, name, sizeof name);
    if (strcmp(name, device) == 0) {
        fprintf(stderr, "kvo-check: board on %s, %u baud\n", device, baud);
    } else {
        fprintf(stderr, "kvo-check: board on %s (%s), %u baud\n", device, name, baud);
    }
    line->command_fd = fd;
    line->reply_fd = fd;
    return open_outcome::opened;
}

void close_board(board_line* line)
{
    if (line->device) {
        if (line->command_fd >= 0) {
            line_restore(line->command_fd, &line->saved);
            device_close(line->command_fd);
        }
        line->command_fd = -1;
        line->reply_fd = -1;
        return;
    }
    if (on_socket(*line)) {
        // One descriptor both ways.
        line->reply_fd = -1;
    }
    close_if_open(&line->command_fd);
    close_if_open(&line->reply_fd);
}

read_outcome read_board(board_line* line, long long deadline_us, unsigned char* byte, long long* at_us)
{
    for (;;) {
        if (check_stop_signal() != 0) {
            return read_outcome::stopped;
        }
        if (line->early_taken < line->early_length) {
            *byte = line->early[line->early_taken++];
            *at_us = monotonic_us();
            return read_outcome::byte;
        }
        const long long left_us = deadline_us - monotonic_us();
        if (left_us <= 0) {
            return read_outcome::timeout;
        }
        pollfd entries[2] = {{line->reply_fd, POLLIN, 0}, {line->wake_fd, POLLIN, 0}};
        // To the microsecond: a gap of a pass is timed, not rounded to a millisecond.
        const timespec wait{static_cast<time_t>(left_us / 1000000), static_cast<long>(left_us % 1000000) * 1000};
        const int ready = ppoll(entries, line->wake_fd >= 0 ? 2 : 1, &wait, nullptr);
        if (ready <= 0 || (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const ssize_t got = read(line->reply_fd, byte, 1);
        *at_us = monotonic_us();
        if (got == 1 && line->network != board_address_kind::rfc2217) {
            return read_outcome::byte;
        }
        if (got == 1) {
            telnet_answer answer;
            const telnet_event event = telnet_take(&line->telnet, *byte, &answer);
            // An option asked again while bytes flow: answered at once, but never between the
            // halves of a doubled 0xFF, which it would turn into a command of its own. A socket
            // without room for three bytes has a server that takes nothing, which the commands show.
            if (answer.length > 0 && put_owed_escape(line)) {
                const ssize_t ignored = put_bytes(*line, answer.bytes.data(), answer.length);
                (void)ignored;
            }
            if (event.kind == telnet_event_kind::data) {
                *byte = event.byte;
                return read_outcome::byte;
            }
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return read_outcome::ended;
    }
}

bool write_board(board_line* line, unsigned char byte)
{
    if (!on_socket(*line)) {
        return io_putc(line->command_fd, static_cast<char>(byte)) == 1;
    }
    if (!put_owed_escape(line)) {
        return false;
    }
    std::array<unsigned char, 2> wire{};
    const std::size_t length = line->network == board_address_kind::rfc2217 ? telnet_escape(byte, &wire) : 1;
    wire[0] = byte;
    const ssize_t wrote = put_bytes(*line, wire.data(), length);
    if (wrote <= 0) {
        return false;
    }
    // Half of a doubled 0xFF: the byte is on its way, and its second half goes first next time.
    line->escape_owed = static_cast<std::size_t>(wrote) < length;
    return true;
}
