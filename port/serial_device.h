// The board's serial device: opened read-write, never as this process's controlling terminal,
// judged on the opened descriptor (see device_verdict.h), and held for this program alone.
#pragma once

#include "device_verdict.h"

#include <cstddef>

enum class device_open_result {
    opened,   ///< `*fd` is the device, blocking, locked and exclusive
    absent,   ///< the path names nothing now (a board unplugged, a link not made yet)
    refused,  ///< it is not a board's device, or another program holds it: `*refusal` says why
    failed,   ///< another error, in errno (EACCES without the dialout group, ...)
};

/// Opens `path` O_RDWR | O_NOCTTY, judges what it reached and every symbolic link on the way,
/// and takes it for this program: flock (LOCK_EX | LOCK_NB), which keeps out a second kvo-link
/// or kvo-check, or a program that locks as serial terminals do, and TIOCEXCL, which keeps out
/// any other open but root's. Only `opened` leaves a descriptor; a refused device is left
/// untouched.
device_open_result device_open(const char* path, int* fd, device_refusal* refusal);

/// Gives the device up: its exclusive use cleared (TIOCNXCL), then closed, which drops the lock.
/// Its settings are to be put back before, while the lock is still held.
void device_close(int fd);

/// The terminal's own name (/dev/ttyACM0 behind a by-id link) into `name`, or `path` when it has none.
void device_name(int fd, const char* path, char* name, std::size_t size);
