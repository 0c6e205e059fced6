/*
 * Moves a single child's output from its descriptors into `out_text` and `err_text`, and sends it
 * input. Waiting functions call pump in a loop; pump polls both streams and hands ready ones to
 * take_output and take_errors, which do one read each. A stream that has ended is closed, and its
 * descriptor of -1 is how the loops learn that nothing more will come. The text only accumulates
 * here, so a search can find what an earlier call collected.
 */
#include "child_process.h"

#include "fifo_io.h"
#include "support_internal.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace kvo_test {

namespace {

void append_available(scoped_fd& fd, std::string& text)
{
    char buffer[4096];
    // One read takes at most 4096 bytes; longer output is left for later calls. EAGAIN and EINTR
    // leave the stream open, as they do not mean its end.
    const ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of file, or EIO on a pty master whose slave side is gone: nothing more will come.
        fd.close();
    }
}

}  // namespace

namespace detail {

scoped_fd& output_of(child_process& child)
{
    return child.terminal.fd >= 0 ? child.terminal : child.out;
}

void take_output(child_process& child)
{
    const std::size_t before = child.out_text.size();
    append_available(output_of(child), child.out_text);
    // Only growth counts as output: an end of file or a failed read leaves the time as it was.
    if (child.out_text.size() > before) {
        child.last_output = clock_type::now();
    }
}

void take_errors(child_process& child)
{
    append_available(child.err, child.err_text);
}

}  // namespace detail

void pump(child_process& child, milliseconds wait)
{
    const auto end = detail::clock_type::now() + wait;
    do {
        scoped_fd* const out = &detail::output_of(child);
        pollfd entries[2] = {{out->fd, POLLIN, 0}, {child.err.fd, POLLIN, 0}};
        // With two negative descriptors poll would just sleep for the whole wait.
        if (out->fd < 0 && child.err.fd < 0) {
            return;
        }
        const int ready = poll(entries, 2, detail::remaining_ms(end));
        if (ready <= 0) {
            return;
        }
        // Any event leads to a read, not just POLLIN: a hang-up without data must reach the read
        // that closes the descriptor.
        if (entries[0].revents != 0) {
            detail::take_output(child);
        }
        if (entries[1].revents != 0) {
            detail::take_errors(child);
        }
        // Once something came, take what else is there without waiting, then return.
        if (ready > 0) {
            return;
        }
    } while (detail::clock_type::now() < end);
}

bool wait_for_text(child_process& child, stream which, const std::string& needle, milliseconds deadline,
                   std::size_t from)
{
    const auto end = detail::clock_type::now() + deadline;
    for (;;) {
        const std::string& text = which == stream::out ? child.out_text : child.err_text;
        // Searched before the deadline is checked, so text already collected is found even with a
        // deadline of zero.
        if (text.size() >= from && text.find(needle, from) != std::string::npos) {
            return true;
        }
        if (detail::clock_type::now() >= end) {
            return false;
        }
        const bool open_out = child.terminal.fd >= 0 || child.out.fd >= 0;
        if (!open_out && child.err.fd < 0) {
            return false;
        }
        pump(child, milliseconds(detail::remaining_ms(end)));
    }
}

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    // Matches do not overlap, because the search resumes behind the last one: "aa" occurs once in
    // "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

void send_keys(child_process& child, const std::string& keys)
{
    const int fd = child.terminal.fd >= 0 ? child.terminal.fd : child.in.fd;
    write_bytes(fd, keys);
}

void pump_for(child_process& child, milliseconds span)
{
    const auto end = detail::clock_type::now() + span;
    while (detail::clock_type::now() < end) {
        pump(child, milliseconds(detail::remaining_ms(end)));
        if (child.terminal.fd < 0 && child.out.fd < 0 && child.err.fd < 0) {
            // pump returns at once when all streams are closed; the sleep keeps the rest of the
            // span from being a busy loop.
            usleep(10000);
        }
    }
}

}  // namespace kvo_test
