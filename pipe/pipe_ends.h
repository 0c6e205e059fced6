// Opening the two ends a program uses, refusing paths that cannot be a pipe to the board.
#pragma once

// io_open_write, refusing a path that turns out to be a regular file, a directory or a block device:
// bytes written there would overwrite the start of a file (or a disk) someone mistyped. FIFOs and
// character devices (a serial port to a real board) are accepted. Returns the descriptor, or -1 as for a failed open.
int open_write_end(const char* path);

// io_open_read, refusing a directory: it opens for reading, but every read of it fails, so the
// program would run on with a pipe that never delivers (the simulator unreachable, unable to end).
// Returns the descriptor, or -1 as for a failed open.
int open_read_end(const char* path);
