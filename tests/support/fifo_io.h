// The test's own ends of FIFOs: opens that cannot block forever and reads that end at a deadline.
#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

namespace kvo_test {

using std::chrono::milliseconds;

// Opens a FIFO for writing without blocking forever: retries until a reader exists or the
// deadline passes. Returns -1 on time-out.
int open_fifo_write(const std::string& path, milliseconds deadline);

// Opens a FIFO for reading; returns at once. The descriptor stays non-blocking: read it with read_bytes.
int open_fifo_read(const std::string& path);

// Reads up to `count` bytes from `fd`, stopping at the deadline or at end of file.
std::string read_bytes(int fd, std::size_t count, milliseconds deadline);

// Reads whatever arrives on `fd` during `window`.
std::string read_for(int fd, milliseconds window);

// Writes all of `bytes` to `fd`.
void write_bytes(int fd, const std::string& bytes);

// The 256 byte values in order, 0 first: every command a board can be sent.
std::string every_byte_value();

// Waits until process `pid` holds `path` open (it has got past its open of that file).
bool wait_until_open(pid_t pid, const std::string& path, milliseconds deadline);

}  // namespace kvo_test
