// The bytes to and from the board, whatever it is on: a serial device and a raw tcp:// socket
// carry them as they are; an rfc2217:// socket carries them inside telnet, whose commands are
// answered and taken out here, so that the loop sees the board's bytes alone.
#pragma once

#include "link_state.h"

#include <cstddef>

#include <sys/types.h>

/// Writes one command byte to the board with one write (0xFF as IAC IAC in the same write for an
/// rfc2217:// board). Returns 1 once the byte is on its way, -1 with errno when nothing of it could
/// be written (EAGAIN: no room now).
int board_put(link_state* state, unsigned char byte);

/// Reads what has come from the board, and puts its data bytes into `data` (`size` at least 64).
/// Returns read's result: the bytes read, which may carry no data byte (`*data_count` is 0 then),
/// 0 at end of file, -1 with errno.
ssize_t board_take(link_state* state, unsigned char* data, std::size_t size, std::size_t* data_count);

/// Why a socket reported an error (its SO_ERROR, as an errno name), or `fallback`.
const char* board_error_name(const link_state* state, const char* fallback);
