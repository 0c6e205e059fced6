// The board as the check drives it: the two pipes, opened with the controller's checks and lock;
// a serial line, opened, judged and locked as kvo-link opens it and set as kvo-link sets it; or a
// board that ser2net offers (rfc2217:// or tcp://), connected as kvo-link connects to it; and the
// bounded reads and the writes of single bytes on them.
#pragma once

#include "board_connection.h"

#include <cstddef>

#include <termios.h>

struct board_line {
    int command_fd = -1;  ///< written with the commands
    int reply_fd = -1;    ///< read for replies and events; the same descriptor on a device or a socket
    int wake_fd = -1;     ///< the stop signals' self-pipe
    bool device = false;  ///< a serial device (its settings put back at the end)
    board_address_kind network = board_address_kind::path;  ///< a socket's kind; path for no socket
    termios saved{};                                        ///< the device's settings before the check set the line
    const char* path = nullptr;                  ///< what a message names: the command pipe, the device or the address
    telnet_state telnet;                         ///< where an rfc2217:// server's stream stands
    bool escape_owed = false;                    ///< the second half of a doubled 0xFF is still to be written
    unsigned char early[early_bytes_size] = {};  ///< the board's bytes that came while it was connected
    std::size_t early_length = 0;                ///< how many of them
    std::size_t early_taken = 0;                 ///< of them, those read_board has given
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
/// `speed` (line_set), keeping its settings. A network address is connected with board_connect
/// instead (rfc2217:// set to `baud` 8N1), after kvo-link's warning for another machine; a server
/// that refuses, or nobody there, is refused at once, without waiting for a board to come back.
/// Every refusal is said.
open_outcome open_board_device(board_line* line, const board_address& address, speed_t speed, unsigned baud);

/// The device's settings back, then everything closed (a socket too).
void close_board(board_line* line);

enum class read_outcome {
    byte,     ///< `*byte` came at `*at_us`
    timeout,  ///< the deadline passed first
    ended,    ///< end of file or a failed read: the board's side has gone
    stopped,  ///< a stop signal came
};

/// Waits until `deadline_us` (monotonic_us) at most for one byte, read by one read(2). On a socket
/// the bytes that came while it was connected come first, and an rfc2217:// server's telnet is
/// taken out (answered at once) so that only the board's bytes come.
read_outcome read_board(board_line* line, long long deadline_us, unsigned char* byte, long long* at_us);

/// Writes one byte by one write(2), 0xFF doubled in the same write to an rfc2217:// server. False
/// when the write fails (the board's side has gone).
bool write_board(board_line* line, unsigned char byte);
