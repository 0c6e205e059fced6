// The board as the check drives it: the two pipes, opened with the controller's checks and lock;
// or its port (port/board_port.h), opened as kvo-link opens it: a serial line judged, locked and
// set, or a board that ser2net offers (rfc2217:// or tcp://); and the bounded reads and the writes
// of single bytes on them.
#pragma once

#include "board_port.h"
#include "port_messages.h"

#include <cstddef>

#include <termios.h>

/// Room for what one read brings: a flooding board's bytes taken a chunk a call, not one.
constexpr std::size_t board_chunk_size = 4096;

struct board_line {
    int command_fd = -1;         ///< the pipes: written with the commands
    int reply_fd = -1;           ///< the pipes: read for replies and events
    board_port port;             ///< a device or a socket, both ways on one descriptor; closed on the pipes
    int wake_fd = -1;            ///< the stop signals' self-pipe
    const char* path = nullptr;  ///< what a message names: the command pipe, the device or the address
    /// After a refused open: what stderr was told, as one line for the reports.
    char refusal[port_text_size + 64] = {};
    unsigned char chunk[board_chunk_size] = {};  ///< what the last read brought
    std::size_t chunk_length = 0;                ///< how many bytes it brought
    std::size_t chunk_given = 0;                 ///< of them, those read_board has given
    long long chunk_us = 0;                      ///< when that read returned: every byte of it came then
    /// The telnet of an rfc2217:// server's own that read_board has taken out since the port
    /// opened: a server that sends only this has negotiated and passed none of a board's bytes.
    std::size_t server_bytes = 0;
    std::size_t board_bytes = 0;  ///< the board's own bytes read_board has taken, of any kind
};

enum class open_outcome {
    opened,    ///< the line is ready
    refused,   ///< said on stderr, and kept in `refusal`: a pipe or device refused, or one that cannot be opened
    no_board,  ///< nobody opened the command pipe within the wait
    stopped,   ///< a stop signal came first
};

/// How long the check waits for a board: for a reader of the command pipe, and for the first answer.
constexpr int board_wait_ms = 5000;

/// Judges both paths and opens the reply pipe (read, locked) as open_pipe_pair does, then waits at
/// most board_wait_ms for a reader of the command pipe before it opens its write end, and drops
/// what already waits in the reply pipe (meant for a controller before). Every refusal is said.
open_outcome open_board_pipes(board_line* line, const char* command_pipe, const char* reply_pipe);

/// Opens the board's port as kvo-link does (port_open): a device judged and locked, its line set
/// at `speed` and the input that waited in it dropped; a network address connected (rfc2217:// set
/// to `baud` 8N1), after the warning for another machine. A port that another has for now (a
/// device held, ser2net's port or device in use) is waited for, said once, for board_wait_ms at
/// most, then refused with its last words. Nobody there, a device refused or a server that
/// refuses otherwise is refused at once, without waiting for a board to come back. Every refusal
/// is said.
open_outcome open_board_device(board_line* line, const board_address& address, speed_t speed, unsigned baud);

/// The device's settings back, then everything closed (a socket too).
void close_board(board_line* line);

enum class read_outcome {
    byte,     ///< `*byte` came at `*at_us`
    timeout,  ///< the deadline passed first
    ended,    ///< end of file or a failed read: the board's side has gone
    stopped,  ///< a stop signal came
};

/// Gives the next byte from the board, waiting until `deadline_us` (monotonic_us) at most for one.
/// One read(2) takes all that waits, board_chunk_size at most, and each byte of it is given in
/// turn with the time that read returned, with no wait nor read until the chunk is given. On a
/// socket the bytes that came while it was connected come first, and an rfc2217:// server's
/// telnet is taken out (answered at once) so that only the board's bytes come.
read_outcome read_board(board_line* line, long long deadline_us, unsigned char* byte, long long* at_us);

/// Writes one byte by one write(2), 0xFF doubled in the same write to an rfc2217:// server. False
/// when the write fails (the board's side has gone).
bool write_board(board_line* line, unsigned char byte);
