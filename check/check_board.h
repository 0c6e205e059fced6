// The board as the check drives it: the two pipes, opened with the controller's checks and lock,
// or a serial line, opened, judged and locked as kvo-link opens it and set as kvo-link sets it;
// and the bounded reads and the writes of single bytes on them.
#pragma once

#include <termios.h>

struct board_line {
    int command_fd = -1;  ///< written with the commands
    int reply_fd = -1;    ///< read for replies and events; the same descriptor on a device
    int wake_fd = -1;     ///< the stop signals' self-pipe
    bool device = false;
    termios saved{};            ///< the device's settings before the check set the line
    const char* path = nullptr;  ///< what a message names: the command pipe or the device
};

enum class open_outcome {
    opened,    ///< the line is ready
    refused,   ///< said on stderr: a pipe or device refused, or one that cannot be opened
    no_board,  ///< nobody opened the command pipe within the wait
    stopped,   ///< a stop signal came first
};

/// How long the check waits for a board: for a reader of the command pipe, and for the first answer.
constexpr int board_wait_ms = 5000;

/// Judges both paths and opens the reply pipe (read, locked) as open_pipe_pair does, then waits at
/// most board_wait_ms for a reader of the command pipe before it opens its write end, and drops
/// what already waits in the reply pipe (meant for a controller before). Every refusal is said.
open_outcome open_board_pipes(board_line* line, const char* command_pipe, const char* reply_pipe);

/// Opens, judges and locks the device as kvo-link does (device_open), and sets the line at
/// `speed` (line_set), keeping its settings. Every refusal is said.
open_outcome open_board_device(board_line* line, const char* device, speed_t speed, unsigned baud);

/// The device's settings back, then everything closed.
void close_board(board_line* line);

enum class read_outcome {
    byte,     ///< `*byte` came at `*at_us`
    timeout,  ///< the deadline passed first
    ended,    ///< end of file or a failed read: the board's side has gone
    stopped,  ///< a stop signal came
};

/// Waits until `deadline_us` (check_now_us) at most for one byte, read by one read(2).
read_outcome read_board(const board_line& line, long long deadline_us, unsigned char* byte, long long* at_us);

/// Writes one byte by one write(2). False when the write fails (the board's side has gone).
bool write_board(const board_line& line, unsigned char byte);
