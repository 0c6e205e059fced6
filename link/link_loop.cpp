#include "link_loop.h"

#include "board_presence.h"
#include "kvo_io_nonblock.h"
#include "link_signals.h"

#include <cerrno>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr short gone_events = POLLHUP | POLLERR | POLLNVAL;

// A write that waits for room, so that no byte is dropped; a stop signal interrupts it. Returns
// 1 when written, 0 when a stop came first, -1 with errno on an error.
int write_byte(int fd, unsigned char byte)
{
    for (;;) {
        const int written = io_putc(fd, static_cast<char>(byte));
        if (written == 1) {
            return 1;
        }
        if (written < 0 && errno == EINTR) {
            if (link_stop_requested()) {
                return 0;
            }
            continue;
        }
        return -1;
    }
}

void drop_command(link_state* state, unsigned char byte)
{
    if (!state->drop_said) {
        fprintf(stderr, "kvo-link: board away: commands are dropped until it is back\n");
        state->drop_said = true;
    }
    record_byte(state->record, trace_event::dropped_away, byte);
}

void pass_command(link_state* state)
{
    unsigned char byte = 0;
    const ssize_t got = read(state->command_in, &byte, 1);
    if (got != 1) {
        // Only a command pipe that is no FIFO ends: the link holds a writer of its own on a FIFO.
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            fprintf(stderr, "kvo-link: the command pipe %s gives no more commands\n", state->options->command_pipe);
            state->commands_ended = true;
        }
        return;
    }
    if (state->device < 0) {
        drop_command(state, byte);
        return;
    }
    const int written = write_byte(state->device, byte);
    if (written == 1) {
        record_byte(state->record, trace_event::to_board, byte);
    } else if (written < 0) {
        board_gone(state, error_name(errno));
        drop_command(state, byte);
    }
}

void pass_reply(link_state* state, unsigned char byte)
{
    // Without a reader the write fails with EPIPE and the byte is lost, as it is with the
    // simulator: the next controller starts with what comes next.
    const bool passed = write_byte(state->reply_out, byte) == 1;
    record_byte(state->record, passed ? trace_event::from_board : trace_event::dropped_unread, byte);
}

void pass_board_bytes(link_state* state, short revents)
{
    if ((revents & POLLIN) == 0) {
        board_gone(state, (revents & POLLHUP) != 0 ? "hang-up" : (revents & POLLERR) != 0 ? "error" : "closed");
        return;
    }
    unsigned char bytes[64];
    const ssize_t got = read(state->device, bytes, sizeof bytes);
    if (got > 0) {
        for (ssize_t i = 0; i < got && !link_stop_requested(); ++i) {
            pass_reply(state, bytes[i]);
        }
    } else if (got == 0) {
        board_gone(state, "end of file");
    } else if (errno != EINTR && errno != EAGAIN) {
        board_gone(state, error_name(errno));
    }
}

}  // namespace

int link_run(link_state* state)
{
    while (!link_stop_requested()) {
        // A negative descriptor is left out by poll: no device while the board is away.
        pollfd entries[3] = {
            {state->wake, POLLIN, 0},
            {state->commands_ended ? -1 : state->command_in, POLLIN, 0},
            {state->device, POLLIN, 0},
        };
        const int timeout_ms = state->device < 0 ? board_retry_timeout_ms(state) : -1;
        if (poll(entries, 3, timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            perror("kvo-link: poll");
            return 1;
        }
        if (entries[0].revents != 0) {
            link_signals_drain(state->wake);
            continue;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            pass_command(state);
        } else if ((entries[1].revents & gone_events) != 0) {
            fprintf(stderr, "kvo-link: the command pipe %s gives no more commands\n", state->options->command_pipe);
            state->commands_ended = true;
        }
        if (state->device >= 0 && entries[2].fd == state->device && entries[2].revents != 0) {
            pass_board_bytes(state, entries[2].revents);
        }
        if (state->device < 0) {
            board_retry(state);
        }
    }
    return 0;
}
