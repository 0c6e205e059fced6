#include "link_loop.h"

#include "board_presence.h"
#include "error_name.h"
#include "kvo_exit_status.h"
#include "monotonic_clock.h"
#include "pipe_io.h"
#include "stderr_outlet.h"
#include "stop_signals.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr short gone_events = POLLHUP | POLLERR | POLLNVAL;

// No write may wait: a board or a controller that takes nothing would hold up the other direction
// and the stop. The device is read through the same descriptor, and its reads come after poll
// and take EAGAIN as nothing.
void writes_never_wait(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

void drop_command(link_state* state, unsigned char byte)
{
    if (!state->drop_said) {
        say("kvo-link: board away: commands are dropped until it is back\n");
        state->drop_said = true;
    }
    record_byte(state->record, trace_event::dropped_away, byte);
}

void drop_untaken_command(link_state* state, unsigned char byte)
{
    if (!state->board_stalled) {
        say("kvo-link: the board takes no bytes; commands are dropped until it takes them again\n");
        state->board_stalled = true;
    }
    record_byte(state->record, trace_event::dropped_board_stalled, byte);
}

void drop_unread_reply(link_state* state, unsigned char byte)
{
    if (!state->reader_stalled) {
        say("kvo-link: the controller reads no replies; the board's bytes are dropped until it does\n");
        state->reader_stalled = true;
    }
    record_byte(state->record, trace_event::dropped_controller_stalled, byte);
}

// The board has gone: what still waited for it is dropped as a command that finds it away.
void lose_board(link_state* state, const char* why)
{
    board_gone(state, why);
    while (!queue_empty(state->for_board)) {
        drop_command(state, queue_front(state->for_board).byte);
        queue_pop(&state->for_board);
    }
    state->board_stalled = false;
}

void take_command(link_state* state)
{
    unsigned char byte = 0;
    const ssize_t got = read(state->command_in, &byte, 1);
    if (got != 1) {
        // Only a command pipe that is no FIFO ends: the link holds a writer of its own on a FIFO.
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            say("kvo-link: the command pipe %s gives no more commands\n", state->options->command_pipe);
            state->commands_ended = true;
        }
        return;
    }
    if (state->port.fd < 0) {
        drop_command(state, byte);
        return;
    }
    const long long now = monotonic_us();
    if (!queue_push(&state->for_board, byte, now)) {
        drop_untaken_command(state, queue_front(state->for_board).byte);
        queue_pop(&state->for_board);
        queue_push(&state->for_board, byte, now);
    }
}

void take_board_bytes(link_state* state, short revents)
{
    if ((revents & POLLIN) == 0) {
        if ((revents & gone_events) != 0) {
            // A socket's error says more than its hang-up: a reset, a peer that no longer answers.
            const bool error_first = (revents & POLLERR) != 0 && address_is_network(state->options->board);
            lose_board(state, error_first                ? port_error_name(state->port, "error")
                              : (revents & POLLHUP) != 0 ? "hang-up"
                              : (revents & POLLERR) != 0 ? "error"
                                                         : "closed");
        }
        return;
    }
    unsigned char bytes[64];
    std::size_t count = 0;
    const ssize_t got = port_take(&state->port, bytes, sizeof bytes, &count);
    if (got > 0) {
        const long long now = monotonic_us();
        for (std::size_t i = 0; i < count; ++i) {
            if (!queue_push(&state->for_controller, bytes[i], now)) {
                drop_unread_reply(state, queue_front(state->for_controller).byte);
                queue_pop(&state->for_controller);
                queue_push(&state->for_controller, bytes[i], now);
            }
        }
    } else if (got == 0) {
        lose_board(state, "end of file");
    } else if (errno != EINTR && errno != EAGAIN) {
        lose_board(state, error_name(errno));
    }
}

// The board's bytes that came while it was connected (as many as early_bytes_size), given to the
// controller's queue as it has room, before anything read after them: a full queue would drop the
// oldest for each, and they came all at once.
void take_early_bytes(link_state* state)
{
    const long long now = monotonic_us();
    while (port_early_waiting(state->port) && state->for_controller.count < byte_queue_size) {
        unsigned char bytes[64];
        const std::size_t room = byte_queue_size - state->for_controller.count;
        std::size_t count = 0;
        port_take(&state->port, bytes, room < sizeof bytes ? room : sizeof bytes, &count);
        for (std::size_t i = 0; i < count; ++i) {
            queue_push(&state->for_controller, bytes[i], now);
        }
    }
}

// What has waited a second for its side is dropped: that side has taken nothing meanwhile. A full
// queue drops its oldest byte for the new one (in take_command and take_board_bytes): once the
// side takes bytes again, the newest matter, the LED as it is now and the key last pressed.
void drop_expired(link_state* state)
{
    const long long now = monotonic_us();
    while (queue_front_expired(state->for_board, now)) {
        drop_untaken_command(state, queue_front(state->for_board).byte);
        queue_pop(&state->for_board);
    }
    while (queue_front_expired(state->for_controller, now)) {
        drop_unread_reply(state, queue_front(state->for_controller).byte);
        queue_pop(&state->for_controller);
    }
}

// Each byte with a write of its own, until the board has no room (EAGAIN) or a stop cut in.
void give_board(link_state* state)
{
    while (state->port.fd >= 0 && !queue_empty(state->for_board)) {
        const unsigned char byte = queue_front(state->for_board).byte;
        if (port_put(&state->port, byte) != 1) {
            if (errno != EAGAIN && errno != EINTR) {
                lose_board(state, error_name(errno));
            }
            return;
        }
        queue_pop(&state->for_board);
        record_byte(state->record, trace_event::to_board, byte);
        if (queue_empty(state->for_board)) {
            state->board_stalled = false;  // it has caught up: a new stall is said again
        }
    }
}

void give_controller(link_state* state)
{
    while (!queue_empty(state->for_controller)) {
        const unsigned char byte = queue_front(state->for_controller).byte;
        const int written = io_putc(state->reply_out, static_cast<char>(byte));
        if (written != 1 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        // Without a reader the write fails with EPIPE and the byte is lost, as it is with the
        // simulator: the next controller starts with what comes next.
        queue_pop(&state->for_controller);
        record_byte(state->record, written == 1 ? trace_event::from_board : trace_event::dropped_unread, byte);
        if (written != 1 || queue_empty(state->for_controller)) {
            state->reader_stalled = false;
        }
    }
}

// The nearest of two poll time-outs, where -1 is none.
int sooner(int a_ms, int b_ms)
{
    return a_ms < 0 ? b_ms : b_ms < 0 ? a_ms : a_ms < b_ms ? a_ms : b_ms;
}

int poll_timeout_ms(const link_state* state)
{
    const long long now = monotonic_us();
    if (port_early_waiting(state->port) && state->for_controller.count < byte_queue_size) {
        return 0;
    }
    const int retry_ms = state->port.fd < 0 ? board_retry_timeout_ms(state) : -1;
    return sooner(retry_ms,
                  sooner(queue_expiry_ms(state->for_board, now), queue_expiry_ms(state->for_controller, now)));
}

// At the stop: a last try for what waits, then nothing is left for the close to wait for. A
// device whose output queue is full would hold its close for as long as the driver allows
// (30 s for many serial ports), so what the board has not taken is thrown away.
void finish(link_state* state)
{
    give_board(state);
    give_controller(state);
    if (state->port.fd >= 0 && (!queue_empty(state->for_board) || state->board_stalled)) {
        port_drop_output(state->port);
    }
}

}  // namespace

int link_run(link_state* state)
{
    writes_never_wait(state->reply_out);
    if (state->port.fd >= 0) {
        writes_never_wait(state->port.fd);
    }
    while (stop_signal_received() == 0) {
        // A negative descriptor is left out by poll: no device while the board is away, the
        // reply pipe only while bytes wait for it (without a reader it reports POLLERR for ever),
        // and standard error only while lines wait for it (stderr_outlet.h).
        pollfd entries[5] = {
            {state->wake, POLLIN, 0},
            {state->commands_ended ? -1 : state->command_in, POLLIN, 0},
            // The port waits while the bytes that came before its reads do (take_early_bytes).
            {port_early_waiting(state->port) ? -1 : state->port.fd,
             static_cast<short>(POLLIN | (queue_empty(state->for_board) ? 0 : POLLOUT)), 0},
            {queue_empty(state->for_controller) ? -1 : state->reply_out, POLLOUT, 0},
            {stderr_outlet_poll_fd(), POLLOUT, 0},
        };
        if (poll(entries, 5, poll_timeout_ms(state)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            say("kvo-link: poll: %s\n", strerror(errno));
            finish(state);
            return exit_status_poll_failed;
        }
        if (entries[0].revents != 0) {
            stop_signals_drain(state->wake);
            continue;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            take_command(state);
        } else if ((entries[1].revents & gone_events) != 0) {
            say("kvo-link: the command pipe %s gives no more commands\n", state->options->command_pipe);
            state->commands_ended = true;
        }
        if (state->port.fd >= 0 && entries[2].fd == state->port.fd && entries[2].revents != 0) {
            take_board_bytes(state, entries[2].revents);
        }
        drop_expired(state);
        take_early_bytes(state);
        give_board(state);
        give_controller(state);
        stderr_outlet_flush();
        if (state->port.fd < 0) {
            board_retry(state);
            if (state->port.fd >= 0) {
                writes_never_wait(state->port.fd);
            }
        }
    }
    finish(state);
    return 0;
}
