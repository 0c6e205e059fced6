// Bytes that wait in a pipe before its reader has begun: they were meant for a reader before it.
#pragma once

/// At most this many bytes are dropped: more than the largest pipe buffer Linux gives an
/// unprivileged user (1 MiB), so that a writer that never stops cannot hold a start-up up.
constexpr int stale_bytes_max = 1 << 21;

/// Reads and drops what already waits on the read end `fd`, one byte per read as every read of
/// the pipe, without waiting for more. Needs to be the pipe's only reader (its lock holder), so
/// that a read after poll has seen a byte finds it. Returns the number of bytes dropped.
int io_drop_stale(int fd);
