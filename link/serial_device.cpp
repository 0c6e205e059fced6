#include "serial_device.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// /dev/tty, which is whatever the opener's controlling terminal is.
constexpr unsigned tty_major = 5;
constexpr unsigned tty_minor = 0;

bool is_own_terminal(const struct stat& device)
{
    if (major(device.st_rdev) == tty_major && minor(device.st_rdev) == tty_minor) {
        return true;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat standard {};
        if (isatty(fd) && fstat(fd, &standard) == 0 && standard.st_rdev == device.st_rdev) {
            return true;
        }
    }
    return false;
}

}  // namespace

device_open_result device_open(const char* path, int* fd)
{
    // O_NONBLOCK only for the open, which would otherwise wait for a modem's carrier; reads come
    // after poll only, and a write waits for room rather than drop a byte.
    const int opened = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened == -1) {
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO) {
            return device_open_result::absent;
        }
        return errno == EISDIR ? device_open_result::not_terminal : device_open_result::failed;
    }
    // Checked on the descriptor, not the path, so that the path cannot change in between.
    struct stat info {};
    device_open_result result = device_open_result::opened;
    if (fstat(opened, &info) != 0 || !S_ISCHR(info.st_mode) || !isatty(opened)) {
        result = device_open_result::not_terminal;
    } else if (is_own_terminal(info)) {
        result = device_open_result::own_terminal;
    } else if (fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0) {
        result = device_open_result::failed;
    }
    if (result != device_open_result::opened) {
        const int error = errno;
        close(opened);
        errno = error;
        return result;
    }
    *fd = opened;
    return result;
}

void device_name(int fd, const char* path, char* name, std::size_t size)
{
    if (ttyname_r(fd, name, size) != 0) {
        snprintf(name, size, "%s", path);
    }
}
