#include "serial_device.h"

#include "device_holder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own bound on the symbolic links one lookup follows: the open that came first
// followed no more, so a walk that needs more met a path that changed.
constexpr int link_bound = 40;

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Follows `path` as the open did, one name at a time, replacing each symbolic link met with its
// target, and judges every link on the way. `opened` is what the open reached: the walk must end
// there, or the path changed in between.
device_fault judge_path(const char* path, const struct stat& opened, device_refusal* refusal)
{
    char walk[PATH_MAX];
    if (snprintf(walk, sizeof walk, "%s", path) >= static_cast<int>(sizeof walk)) {
        return device_fault::replaced;
    }
    std::size_t done = 0;  // walk[0, done) holds no symbolic link
    int links = 0;
    bool reached_any = false;
    struct stat reached {};
    for (;;) {
        std::size_t start = done;
        while (walk[start] == '/') {
            ++start;
        }
        if (walk[start] == '\0') {
            break;
        }
        std::size_t end = start;
        while (walk[end] != '\0' && walk[end] != '/') {
            ++end;
        }
        const char after = walk[end];
        walk[end] = '\0';
        struct stat named {};
        if (lstat(walk, &named) != 0) {
            return device_fault::replaced;
        }
        if (!S_ISLNK(named.st_mode)) {
            walk[end] = after;
            done = end;
            reached = named;
            reached_any = true;
            continue;
        }
        if (judge_device_link(named, geteuid()) != device_fault::none) {
            refusal->owner = named.st_uid;
            snprintf(refusal->link, sizeof refusal->link, "%.255s", walk);
            return device_fault::foreign_link;
        }
        char target[PATH_MAX];
        const ssize_t got = readlink(walk, target, sizeof target - 1);
        walk[end] = after;
        if (++links > link_bound || got <= 0) {
            return device_fault::replaced;
        }
        target[got] = '\0';
        // The kernel reads a relative target from the link's own directory: walk[0, start).
        const bool absolute = target[0] == '/';
        char next[PATH_MAX];
        const int length =
            snprintf(next, sizeof next, "%.*s%s%s", absolute ? 0 : static_cast<int>(start), walk, target, walk + end);
        if (length < 0 || length >= static_cast<int>(sizeof next)) {
            return device_fault::replaced;
        }
        memcpy(walk, next, static_cast<std::size_t>(length) + 1);
        done = absolute ? 0 : start;
        reached_any = false;
    }
    return reached_any && same_file(reached, opened) ? device_fault::none : device_fault::replaced;
}

// The terminal's number as the kernel writes it in /proc/PID/stat. TIOCGDEV gives that of the
// terminal itself, also when it was reached through /dev/tty, whose own number names none.
unsigned terminal_of(int fd, const struct stat& opened)
{
    unsigned number = 0;
    if (ioctl(fd, TIOCGDEV, &number) == 0) {
        return number;
    }
    return terminal_number(opened.st_rdev);
}

// Whether the process `pid` (its /proc name) has `context` (a terminal's number, as tty_nr
// gives it) as its controlling terminal.
bool has_terminal(const char* pid, void* context)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%.20s/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        return false;  // ended meanwhile
    }
    // The fields up to tty_nr come within a few dozen bytes of the name, which is short.
    char line[1024];
    const ssize_t got = read(fd, line, sizeof line);
    close(fd);
    process_stat process;
    return got > 0 && parse_process_stat(line, static_cast<std::size_t>(got), &process) &&
           holds_terminal(process, *static_cast<const unsigned*>(context));
}

// A process whose controlling terminal is `terminal`, 0 when there is none. Processes that
// /proc hides from this user (mounted with hidepid) are not seen.
pid_t terminal_holder(unsigned terminal)
{
    return first_process(has_terminal, &terminal);
}

device_fault judge_descriptor(int fd, const char* path, device_refusal* refusal)
{
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        return device_fault::not_terminal;
    }
    const device_fault verdict = judge_opened_device(opened, isatty(fd) != 0, geteuid());
    if (verdict != device_fault::none) {
        refusal->owner = opened.st_uid;
        return verdict;
    }
    const device_fault path_verdict = judge_path(path, opened, refusal);
    if (path_verdict != device_fault::none) {
        return path_verdict;
    }
    refusal->process = terminal_holder(terminal_of(fd, opened));
    if (refusal->process != 0) {
        return device_fault::session_terminal;
    }
    // One program per line, as serial terminals keep to: flock is what they take, and TIOCEXCL keeps
    // out every other open but root's. A device whose driver cannot be locked at all is used so.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        find_device_holder(opened, refusal);
        return device_fault::held;
    }
    ioctl(fd, TIOCEXCL);
    return device_fault::none;
}

}  // namespace

device_open_result device_open(const char* path, int* fd, device_refusal* refusal)
{
    *refusal = device_refusal{};
    // O_NONBLOCK only for the open, which would otherwise wait for a modem's carrier; reads come
    // after poll only, and a write waits for room rather than drop a byte.
    const int opened = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened == -1) {
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO) {
            return device_open_result::absent;
        }
        // EBUSY: another program set TIOCEXCL on it.
        refusal->fault = errno == EISDIR  ? device_fault::not_terminal
                         : errno == EBUSY ? device_fault::held
                                          : device_fault::none;
        struct stat node {};
        if (refusal->fault == device_fault::held && stat(path, &node) == 0) {
            find_device_holder(node, refusal);
        }
        return refusal->fault != device_fault::none ? device_open_result::refused : device_open_result::failed;
    }
    // Judged on the descriptor, not the path, so that the path cannot change in between.
    refusal->fault = judge_descriptor(opened, path, refusal);
    if (refusal->fault != device_fault::none) {
        close(opened);
        return device_open_result::refused;
    }
    if (fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        device_close(opened);
        errno = error;
        return device_open_result::failed;
    }
    *fd = opened;
    return device_open_result::opened;
}

void device_close(int fd)
{
    // The exclusive use belongs to the terminal, not to this descriptor: left set, it would keep
    // out the next program that opens the device while another descriptor holds it open.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

void device_name(int fd, const char* path, char* name, std::size_t size)
{
    if (ttyname_r(fd, name, size) != 0) {
        snprintf(name, size, "%s", path);
    }
}
