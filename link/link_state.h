// The running link: its descriptors, the bytes on their way to each side, and what it has said
// about the board's absence or a side that takes nothing. One record, owned by link_main, used by
// the loop on one thread only.
#pragma once

#include "board_port.h"
#include "byte_queue.h"
#include "link_options.h"
#include "link_recording.h"

/// How often the path is tried again while the board is away.
constexpr int board_retry_ms = 250;

struct link_state {
    const link_options* options = nullptr;
    link_recording* record = nullptr;
    int wake = -1;                ///< the self-pipe that stop signals write
    int command_in = -1;          ///< read end of the command pipe
    int command_keep = -1;        ///< the link's own write end of it, never written
    bool commands_ended = false;  ///< the command pipe gives no more (a regular file read to its end)
    int reply_out = -1;           ///< write end of the reply pipe
    board_port port;              ///< the board's serial device or socket; its fd is -1 while it is away
    long long retry_at_us = 0;    ///< when to try the path next while the board is away (monotonic_us)
    bool drop_said = false;       ///< dropping commands has been said in this absence
    bool refusal_said = false;    ///< a device the link would not take has been said in this absence
    byte_queue for_board;         ///< commands read and not yet taken by the board
    byte_queue for_controller;    ///< the board's bytes not yet taken by the reply pipe
    bool board_stalled = false;   ///< a command dropped, and said, since the board last caught up
    bool reader_stalled = false;  ///< the same for the board's bytes and the reply pipe
};
