// Byte I/O over named pipes: one system call per byte, no buffering, no state.
// Every operation works on a plain descriptor that the caller owns. "Non-blocking" is about the
// open of a read end only: every descriptor these functions return blocks on read and write.
#pragma once

/// Opens `path` with open(2) `flags` plus O_NOCTTY and O_SYNC, never creating it. When `flags`
/// hold O_NONBLOCK it applies to the open alone and is cleared on the descriptor afterwards.
/// Returns the descriptor, or -1 when the open fails.
int io_open(const char* path, int flags);
/// As io_open, on `object`, a file already reached as an O_PATH descriptor (host/object_open.h):
/// the very file, never its path again. -1 with errno ENOENT when /proc is not mounted.
int io_open_object(int object, int flags);
/// Opens the read end of a FIFO without waiting for a writer. Returns the descriptor or -1.
int io_open_read(const char* path);
/// Opens the write end of a FIFO; waits until the FIFO has a reader. Returns the descriptor or -1.
int io_open_write(const char* path);
/// Returns 0, or -1 when close(2) fails.
int io_close(int fd);
/// Writes the one byte `c`. Returns 1 when it was written, -1 when the write fails.
int io_putc(int fd, char c);
/// Reads one byte, waiting for it. Returns it as a char value (negative from 0x80 where char is
/// signed), or -1 at end of file or when the read fails; the byte 0xFF gives -1 as well, so that
/// a caller which must tell every byte apart uses io_getc_timeout.
int io_getc(int fd);
/// Waits at most `timeout_ms` (0: not at all, negative: without end) for a byte and reads it into
/// `*c`. Returns 1 when a byte was read; 0 when none was: the time ran out, the wait was
/// interrupted or failed, or the writer has gone (end of file); -1 when the read fails.
int io_getc_timeout(int fd, int timeout_ms, unsigned char* c);
