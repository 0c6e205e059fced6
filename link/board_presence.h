// The board's presence: opening the device and setting the line at the start, noticing that it
// has gone, and looking for it again every board_retry_ms without a loop of its own (the main
// loop's poll times out when a try is due).
#pragma once

#include "link_state.h"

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
