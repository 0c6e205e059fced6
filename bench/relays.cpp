#include "relays.h"

#include "board_pass.h"
#include "command_keys.h"
#include "kvo_exit_status.h"
#include "pipe_ends.h"
#include "pipe_io.h"
#include "reply_decoding.h"
#include "shared_data.h"
#include "status_line.h"
#include "terminal.h"

#include <cstdio>
#include <ctime>

#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace kvo_bench {

void controller_relay(const std::string& reply_path, const std::string& command_path)
{
    terminal_enter_raw();
    const int in = open_read_end(reply_path.c_str());
    const int out = open_write_end(command_path.c_str());
    if (in < 0 || out < 0) {
        _exit(exit_status_no_pipe);
    }

    shared_data data = shared_data_initial;
    // One poll over the terminal and the reply pipe, where io_getc_timeout waits on one descriptor.
    pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {in, POLLIN, 0}};
    for (;;) {
        if (poll(entries, 2, -1) < 0) {
            continue;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            // A key: the terminal is no pipe, and the controller reads it through stdio.
            unsigned char key = 0;
            if (read(STDIN_FILENO, &key, 1) != 1) {
                _exit(0);
            }
            if (is_command_key(key) && io_putc(out, static_cast<char>(key)) == 1) {
                data.sent = static_cast<char>(key);
                data.received = '?';
            }
        }
        if ((entries[1].revents & POLLIN) != 0) {
            // Every byte of the protocol is printable ASCII: -1 is no byte.
            const int byte = io_getc(in);
            if (byte == -1) {
                _exit(0);
            }
            if (decode_reply_byte(&data, static_cast<unsigned char>(byte))) {
                char line[status_line_capacity];
                const int length = format_status_line(line, sizeof line, data);
                if (write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) != length) {
                    _exit(0);
                }
            }
        } else if ((entries[1].revents & POLLHUP) != 0 || (entries[0].revents & (POLLHUP | POLLERR)) != 0) {
            _exit(0);
        }
    }
}

void board_relay(const std::string& command_path, const std::string& reply_path)
{
    const int in = open_read_end(command_path.c_str());
    const int out = open_write_end(reply_path.c_str());
    if (in < 0 || out < 0) {
        _exit(exit_status_no_pipe);
    }
    board_state state = board_state_initial;
    for (;;) {
        unsigned char byte = 0;
        // Waits as long as it takes; anything but a byte is the controller gone.
        if (io_getc_timeout(in, -1, &byte) != 1) {
            _exit(0);
        }
        // The first part of a board's pass alone: the reply, with no timer and no pacing.
        if (io_putc(out, board_pass_command(&state, true, byte).reply) != 1) {
            _exit(0);
        }
    }
}

void sleep_loop(int passes)
{
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    const auto ns_between = [](const timespec& a, const timespec& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) * 1e9 + static_cast<double>(b.tv_nsec - a.tv_nsec);
    };
    double overrun_ns = 0;
    timespec start{};
    timespec cpu_start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // What the start of the child used is not the loop's.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_start);
    for (int i = 0; i < passes; ++i) {
        timespec before{};
        timespec after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        usleep(10000);
        clock_gettime(CLOCK_MONOTONIC, &after);
        overrun_ns += ns_between(before, after) - 1e7;
    }
    timespec end{};
    timespec cpu_end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_end);
    const double cpu_percent = ns_between(cpu_start, cpu_end) / ns_between(start, end) * 100.0;
    char figures[64];
    const int length = std::snprintf(figures, sizeof figures, "%.1f %.6f\n", overrun_ns / passes, cpu_percent);
    _exit(write(STDOUT_FILENO, figures, static_cast<std::size_t>(length)) == length ? 0 : 1);
}

}  // namespace kvo_bench
