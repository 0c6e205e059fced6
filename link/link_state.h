// The running link: its descriptors and what it has said about the board's absence. One record,
// owned by link_main, used by the loop on one thread only.
#pragma once

#include "link_options.h"
#include "link_record.h"

#include <termios.h>

/// How often the path is tried again while the board is away.
constexpr int board_retry_ms = 250;

struct link_state {
    const link_options* options = nullptr;
    link_record* record = nullptr;
    int wake = -1;          ///< the self-pipe that stop signals write
    int command_in = -1;    ///< read end of the command pipe
    int command_keep = -1;  ///< the link's own write end of it, never written
    bool commands_ended = false;  ///< the command pipe gives no more (a regular file read to its end)
    int reply_out = -1;     ///< write end of the reply pipe
    int device = -1;        ///< the board's serial device; -1 while it is away
    termios saved{};        ///< the device's settings before the link set the line
    long long retry_at_us = 0;    ///< when to try the path next while the board is away
    bool drop_said = false;       ///< dropping commands has been said in this absence
};

/// The first open of the device: the line set and said, or the wait for it said. Returns 0, or
/// exit_status_usage after saying why the device is refused.
int board_start(link_state* state);

/// The device is gone: says so with `why`, restores and closes it at once, and waits for it.
void board_gone(link_state* state, const char* why);

/// While the board is away: the poll's time-out until the next try, in milliseconds.
int board_retry_timeout_ms(const link_state* state);

/// While the board is away and a try is due: opens the path again and, if it is the board,
/// sets the line and says that it is back.
void board_retry(link_state* state);

/// At the end: the device's settings restored and the device closed.
void board_stop(link_state* state);

/// The short name of errno value `error` ("EIO"), for messages and the trace.
const char* error_name(int error);
