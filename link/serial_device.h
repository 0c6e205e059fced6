// The board's serial device: opened read-write, never as this process's controlling terminal,
// and checked on the opened descriptor.
#pragma once

#include <cstddef>

enum class device_open_result {
    opened,        ///< `*fd` is the device, blocking
    absent,        ///< the path names nothing now (a board unplugged, a link not made yet)
    not_terminal,  ///< a regular file, a FIFO, a directory or a device that is no terminal
    own_terminal,  ///< the terminal this program runs in: the link would take it over
    failed,        ///< another error, in errno (EACCES without the dialout group, EBUSY, ...)
};

/// Opens `path` O_RDWR | O_NOCTTY and checks what it is. Only `opened` leaves a descriptor.
device_open_result device_open(const char* path, int* fd);

/// The terminal's own name (/dev/ttyACM0 behind a by-id link) into `name`, or `path` when it has none.
void device_name(int fd, const char* path, char* name, std::size_t size);
