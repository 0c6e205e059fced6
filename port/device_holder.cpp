/*
 * Looks first for a lock on the device's node in /proc/locks, and only when that names nobody goes
 * through the processes in /proc for one that has the device open. The holder's name is then read
 * from its comm file, and the refusal gets pid and name together or neither. A process may end
 * between two of these steps; it is then passed over or leaves the refusal without a holder.
 */
#include "device_holder.h"

#include "proc_lines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The holder by the lock on the node.
pid_t lock_holder(const struct stat& node)
{
    pid_t holder = 0;
    any_line("/proc/locks", [&](const char* line, std::size_t length) {
        file_lock lock;
        // The pid tests drop a lock with no process to name, such as an OFDLCK line's -1, and a
        // lock that this process itself has on the node.
        if (parse_file_lock(line, length, &lock) && lock.pid > 0 && lock.pid != getpid() &&
            lock.dev_major == major(node.st_dev) && lock.dev_minor == minor(node.st_dev) &&
            lock.inode == node.st_ino) {
            holder = lock.pid;
        }
        return holder != 0;
    });
    return holder;
}

// Whether the process `pid` (its /proc name) has the device `context` (a dev_t) open; never this one.
bool has_open(const char* pid, void* context)
{
    const dev_t device = *static_cast<const dev_t*>(context);
    if (static_cast<pid_t>(strtol(pid, nullptr, 10)) == getpid()) {
        return false;
    }
    char path[64];
    // The name is cut at 20 characters, so the path takes at most 6 + 20 + 3 = 29 and fits.
    snprintf(path, sizeof path, "/proc/%.20s/fd", pid);
    DIR* const descriptors = opendir(path);
    if (descriptors == nullptr) {
        return false;  // ended meanwhile, or not this user's to see
    }
    bool found = false;
    while (!found) {
        const dirent* const entry = readdir(descriptors);
        if (entry == nullptr) {
            break;
        }
        struct stat reached {};
        // With flags 0, fstatat follows the descriptor's link to the open device itself, so
        // st_rdev matches whatever path it was opened by. A descriptor closed since readdir makes
        // the call fail and counts as no match.
        found = entry->d_name[0] != '.' && fstatat(dirfd(descriptors), entry->d_name, &reached, 0) == 0 &&
                S_ISCHR(reached.st_mode) && reached.st_rdev == device;
    }
    closedir(descriptors);
    return found;
}


// The process's name into `name` (its comm, without the newline); false when it cannot be read.
bool program_name(pid_t pid, char* name, std::size_t size)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    bool named = false;
    any_line(path, [&](const char* line, std::size_t length) {
        // A name that does not fit with its terminator is refused, not cut: 16 bytes take up to 15
        // characters.
        named = length > 0 && length < size;
        if (named) {
            memcpy(name, line, length);
            name[length] = '\0';
        }
        return true;
    });
    return named;
}

}  // namespace

pid_t first_process(bool (*matches)(const char* pid, void* context), void* context)
{
    DIR* const processes = opendir("/proc");
    if (processes == nullptr) {
        return 0;
    }
    pid_t found = 0;
    while (found == 0) {
        const dirent* const entry = readdir(processes);
        if (entry == nullptr) {
            break;
        }
        // Only names that start with 1 to 9 are processes; entries such as "self" or "sys" never
        // reach `matches`.
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && matches(entry->d_name, context)) {
            found = static_cast<pid_t>(strtol(entry->d_name, nullptr, 10));
        }
    }
    closedir(processes);
    return found;
}

void find_device_holder(const struct stat& node, device_refusal* refusal)
{
    refusal->process = 0;
    refusal->program[0] = '\0';
    pid_t holder = lock_holder(node);
    if (holder == 0) {
        dev_t device = node.st_rdev;
        holder = first_process(has_open, &device);
    }
    // The pid is stored only along with a name. If the holder ended since it was found, `process`
    // stays 0 and the message speaks of another program.
    if (holder != 0 && program_name(holder, refusal->program, sizeof refusal->program)) {
        refusal->process = holder;
    }
}
