#include "check_board.h"

#include "monotonic_clock.h"
#include "object_open.h"
#include "pipe_ends.h"
#include "pipe_io.h"
#include "pipe_pair.h"
#include "pipe_reader_wait.h"
#include "pipe_stale_bytes.h"
#include "port_messages.h"
#include "stop_signals.h"
#include "text_escape.h"

#include <cerrno>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {

// How often the command pipe is looked at for a reader.
constexpr int reader_poll_ms = 50;

// How often a port in use is tried again. ser2net refuses at once while it has the port (it lets
// the device go some 0.6 s after its client has gone), and a device held is refused at its open:
// a try costs little.
constexpr int in_use_retry_ms = 100;

// Waits `wait_ms` at most for a stop signal. True when one came.
bool stopped_within(int wake_fd, int wait_ms)
{
    pollfd entry{wake_fd, POLLIN, 0};
    const int ready = poll(&entry, wake_fd >= 0 ? 1 : 0, wait_ms);
    return (ready > 0 && entry.revents != 0) || stop_signal_received() != 0;
}

enum class free_wait { opened_or_not, gave_up, stopped };

// Opens the port as port_open does, and while another has it (port_in_use: a device held, or
// ser2net's "Port already in use" and "Port's device already in use", which it says for a moment
// after its last client has gone) tries again until board_wait_ms have passed since the first
// try, saying the wait once. Past the wait the refusal is said with the server's last words, and
// the port stays closed. Returns opened_or_not with `*opening` as the last open left it.
free_wait open_when_free(board_line* line, const board_address& address, speed_t speed, unsigned baud,
                         port_opening* opening)
{
    const long long deadline_ms = monotonic_ms() + board_wait_ms;
    bool said = false;
    for (;;) {
        if (port_open(address, baud, speed, line->wake_fd, &line->port, opening) == port_open_result::stopped) {
            return free_wait::stopped;
        }
        if (!port_in_use(*opening)) {
            return free_wait::opened_or_not;
        }
        char text[port_text_size];
        format_port_failure(text, sizeof text, address.text, *opening);
        const long long left_ms = deadline_ms - monotonic_ms();
        if (left_ms <= 0) {
            // Kept for the reports, as every refusal is (say_refusal).
            snprintf(line->refusal, sizeof line->refusal, "gave up after %d s: %s", board_wait_ms / 1000, text);
            fprintf(stderr, "kvo-check: %s\n", line->refusal);
            return free_wait::gave_up;
        }
        if (!said) {
            fprintf(stderr, "kvo-check: %s; waiting for it to be free (%d s at most)\n", text, board_wait_ms / 1000);
            said = true;
        }
        if (stopped_within(line->wake_fd, static_cast<int>(left_ms < in_use_retry_ms ? left_ms : in_use_retry_ms))) {
            return free_wait::stopped;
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

// The refusal kept in `refusal` for the reports, said on stderr after the program's name.
// The refusal is kept as it is for the reports, which show it each in its own form; a path or an
// address in it is shown here as on every terminal.
void say_refusal(const board_line& line)
{
    fprintf(stderr, "kvo-check: %s\n", shown(line.refusal).text);
}

// A pipe's refusal in the controller's words, and kept as one line: "Cannot open named pipe port
// PATH: why".
void refuse_pipe(board_line* line, const char* path, pipe_fault fault, const pipe_pair_names& names)
{
    report_pipe_fault(path, fault, names);
    char reason[sizeof line->refusal / 2];
    const char* start = reason;
    if (format_pipe_fault_reason(reason, sizeof reason, path, fault, names) <= 0) {
        start = nullptr;
    }
    while (start != nullptr && *start == ' ') {
        ++start;
    }
    const int head = snprintf(line->refusal, sizeof line->refusal, "Cannot open named pipe port %s", path);
    const auto used = static_cast<std::size_t>(head);
    if (start != nullptr && head >= 0 && used < sizeof line->refusal) {
        snprintf(line->refusal + used, sizeof line->refusal - used, ": %s", start);
    }
}

}  // namespace

open_outcome open_board_pipes(board_line* line, const char* command_pipe, const char* reply_pipe)
{
    line->path = command_pipe;
    // The controller's checks and lock: one reader per reply pipe.
    const pipe_pair_names names{"kvo-check", command_pipe, reply_pipe, false};
    pipe_pair begun = begin_pipe_pair(reply_pipe, command_pipe);
    if (refused_before_write_end(begun)) {
        refuse_pipe(line, begun.refused_path, begun.fault, names);
        return open_outcome::refused;
    }
    int read_fd = begun.read_fd;
    // The board is waited for on the command pipe as it was judged.
    char judged_command[object_path_size];
    object_path(judged_command, begun.write_object);
    int probe = -1;
    const reader_wait waited = wait_for_pipe_reader(judged_command, line->wake_fd, reader_poll_ms,
                                                    monotonic_us() + board_wait_ms * 1000LL, &probe);
    if (waited == reader_wait::no_reader || waited == reader_wait::stopped) {
        close_if_open(&read_fd);
        close_if_open(&begun.write_object);
        return waited == reader_wait::no_reader ? open_outcome::no_board : open_outcome::stopped;
    }
    pipe_fault write_fault = pipe_fault::none;
    const int write_fd = open_begun_write_end(&begun, &write_fault);
    close_if_open(&probe);
    const pipe_pair ends = finish_pipe_pair(begun, write_fd, write_fault, command_pipe);
    if (ends.fault != pipe_fault::none) {
        refuse_pipe(line, ends.refused_path, ends.fault, names);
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
    line->path = address.text;
    char warning[512];
    if (format_network_warning(warning, sizeof warning, address) > 0) {
        fprintf(stderr, "kvo-check: warning: %s\n", warning);
    }
    port_opening opening;
    const free_wait waited = open_when_free(line, address, speed, baud, &opening);
    if (waited != free_wait::opened_or_not) {
        return waited == free_wait::stopped ? open_outcome::stopped : open_outcome::refused;
    }
    const port_open_result result = opening.result;
    if (result == port_open_result::absent && address_is_network(address)) {
        char advice[256];
        format_network_absence(advice, sizeof advice, address, opening);
        snprintf(line->refusal, sizeof line->refusal, "no board on %s (%s): %s", address.text, opening.text, advice);
        say_refusal(*line);
        return open_outcome::refused;
    }
    if (result == port_open_result::absent) {
        snprintf(line->refusal, sizeof line->refusal,
                 "no board on %s (%s): check that it is plugged in and that the path is right: ls /dev/serial/by-id",
                 address.text, opening.text);
        say_refusal(*line);
        return open_outcome::refused;
    }
    if (result != port_open_result::opened) {
        format_port_failure(line->refusal, sizeof line->refusal, address.text, opening);
        say_refusal(*line);
        return open_outcome::refused;
    }
    if (!address_is_network(address)) {
        // What waits in the line's input came before the check.
        port_drop_input(line->port);
    }
    char name[256];
    port_name(line->port, address, name, sizeof name);
    char place[port_text_size];
    format_port_place(place, sizeof place, address, name, baud, true);
    fprintf(stderr, "kvo-check: board on %s\n", place);
    char dropped[port_text_size];
    if (format_early_drop(dropped, sizeof dropped, address.text, line->port) > 0) {
        fprintf(stderr, "kvo-check: %s\n", dropped);
    }
    return open_outcome::opened;
}

void close_board(board_line* line)
{
    port_close(&line->port);
    close_if_open(&line->command_fd);
    close_if_open(&line->reply_fd);
}

read_outcome read_board(board_line* line, long long deadline_us, unsigned char* byte, long long* at_us)
{
    const bool on_port = line->port.fd >= 0;
    for (;;) {
        if (stop_signal_received() != 0) {
            return read_outcome::stopped;
        }
        if (line->chunk_given < line->chunk_length) {
            *byte = line->chunk[line->chunk_given++];
            *at_us = line->chunk_us;
            return read_outcome::byte;
        }
        std::size_t count = 0;
        if (on_port && port_early_waiting(line->port)) {
            port_take(&line->port, line->chunk, sizeof line->chunk, &count);
            line->chunk_length = count;
            line->chunk_given = 0;
            line->chunk_us = monotonic_us();
            continue;
        }
        const long long left_us = deadline_us - monotonic_us();
        if (left_us <= 0) {
            return read_outcome::timeout;
        }
        pollfd entries[2] = {{on_port ? line->port.fd : line->reply_fd, POLLIN, 0}, {line->wake_fd, POLLIN, 0}};
        // To the microsecond: a gap of a pass is timed, not rounded to a millisecond.
        const timespec wait{static_cast<time_t>(left_us / 1000000), static_cast<long>(left_us % 1000000) * 1000};
        const int ready = ppoll(entries, line->wake_fd >= 0 ? 2 : 1, &wait, nullptr);
        if (ready <= 0 || (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        // All that waits in one read: a board may send faster than one read a byte keeps up
        // with. An rfc2217:// server's telnet comes out of the port's take, which may leave none
        // of the board's bytes.
        const ssize_t got = on_port ? port_take(&line->port, line->chunk, sizeof line->chunk, &count)
                                    : read(line->reply_fd, line->chunk, sizeof line->chunk);
        line->chunk_us = monotonic_us();
        if (got > 0) {
            if (on_port) {
                line->server_bytes += static_cast<std::size_t>(got) - count;
            }
            line->chunk_length = on_port ? count : static_cast<std::size_t>(got);
            line->board_bytes += line->chunk_length;
            line->chunk_given = 0;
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
    if (line->port.fd >= 0) {
        return port_put(&line->port, byte) == 1;
    }
    return io_putc(line->command_fd, static_cast<char>(byte)) == 1;
}
