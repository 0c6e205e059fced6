// One reader per pipe: the program that reads a pipe holds an exclusive lock on it, so that a
// second controller on the same reply pipe, or a second board on the same command pipe, is
// refused instead of taking half the bytes.
#pragma once

/// Takes an exclusive advisory lock (flock) on the pipe end `fd`, without waiting. Returns what
/// flock returns: 0 when this process holds the lock now; -1 with errno EWOULDBLOCK when another
/// open of the same pipe holds it, or with another errno when the file cannot be locked at all.
/// The lock lives as long as the open: it goes with the descriptor's close or the process's end,
/// so a program that was killed never keeps the next one out.
int lock_pipe_end(int fd);
