// Byte I/O over named pipes: one system call per byte, no buffering, no state.
// Every operation works on a plain descriptor that the caller owns.
#pragma once

int io_open(const char* path, int flags);
int io_open_read(const char* path);
int io_open_write(const char* path);
int io_close(int fd);
int io_putc(int fd, char c);
int io_getc(int fd);
int io_getc_timeout(int fd, int timeout_ms, unsigned char* c);
