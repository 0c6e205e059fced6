/*
 * Forks a child that locks a device and reports over its terminal, so the parent goes on only once
 * the lock is really taken.
 */
#include "device_holder.h"

#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kvo_test {

child_process hold_device(const std::string& path, const std::string& name)
{
    child_process holder = spawn_function_on_pty(device_holder_name, [&path, &name] {
        prctl(PR_SET_NAME, name.c_str());
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            _exit(1);
        }
        write(STDOUT_FILENO, "held\n", 5);
        // The descriptor is never closed: the flock lasts as long as this process keeps it open,
        // so the child sleeps until a signal ends it.
        for (;;) {
            pause();
        }
    });
    if (!wait_for_text(holder, stream::out, "held", 10s)) {
        throw std::runtime_error("no process of the test's could hold " + path);
    }
    return holder;
}

std::string held_text(const std::string& path, const child_process& holder)
{
    return "cannot use " + path + ": held by " + device_holder_name + " (pid " + std::to_string(holder.pid) + ")";
}

}  // namespace kvo_test
