/*
 * Waits on several children and one extra descriptor in a single ppoll, so that no child's output
 * is left unread while the caller waits for something else. The set version of pump does one such
 * wait, and the other functions repeat it until their condition or deadline is met. Received text
 * goes through the same take_output and take_errors as for a single child.
 */
#include "child_process.h"

#include "support_internal.h"

#include <cerrno>

#include <poll.h>

namespace kvo_test {

bool pump(const child_set& children, int fd, time_point deadline)
{
    // A closed stream is -1, which poll skips: one that has ended would otherwise report it at
    // once on every call and turn each wait into a busy loop.
    std::vector<pollfd> entries;
    for (child_process* child : children) {
        entries.push_back({detail::output_of(*child).fd, POLLIN, 0});
        entries.push_back({child->err.fd, POLLIN, 0});
    }
    entries.push_back({fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - detail::clock_type::now());
    // Stays zero once the deadline has passed, which makes ppoll look once without waiting. 2.25 s
    // left becomes 2 s and 250000000 ns.
    timespec timeout{};
    if (left.count() > 0) {
        timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    if (ppoll(entries.data(), entries.size(), &timeout, nullptr) < 0) {
        // After an interrupted call the events are not to be used; the looping callers simply try
        // again.
        if (errno == EINTR) {
            return false;
        }
        detail::fail("ppoll");
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Entries follow the order of `children`, two each, with `fd` last: for two children,
        // output is at 0 and 2, errors at 1 and 3, `fd` at 4.
        if (entries[2 * i].revents != 0) {
            detail::take_output(*children[i]);
        }
        if (entries[2 * i + 1].revents != 0) {
            detail::take_errors(*children[i]);
        }
    }
    return fd >= 0 && (entries.back().revents & POLLIN) != 0;
}

bool wait_readable(const child_set& children, int fd, time_point deadline)
{
    do {
        if (pump(children, fd, deadline)) {
            return true;
        }
    } while (detail::clock_type::now() < deadline);
    return false;
}

void pump_until(const child_set& children, time_point end)
{
    while (detail::clock_type::now() < end) {
        pump(children, -1, end);
    }
}

bool wait_for_text(const child_set& children, child_process& child, const std::string& needle, time_point deadline)
{
    while (child.out_text.find(needle) == std::string::npos) {
        if (detail::clock_type::now() >= deadline) {
            return false;
        }
        pump(children, -1, deadline);
    }
    return true;
}

}  // namespace kvo_test
