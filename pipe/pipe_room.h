// Waiting for room in a pipe before writing to it, so that a reader that stops reading costs a
// bounded wait instead of a write that blocks for ever.
#pragma once

/// Waits up to `timeout_ms` for the write end `fd` to take a byte. Returns 1 when a write of one
/// byte would not block now (it may still fail, when the reader has gone), 0 when the pipe stayed
/// full for the whole time-out, -1 when poll failed. A signal does not cut the wait short.
int io_wait_room(int fd, int timeout_ms);
