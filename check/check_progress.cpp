#include "check_progress.h"

#include "monotonic_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

int format_progress(char* out, std::size_t size, const char* rule, double share, double seconds_left)
{
    const int percent = static_cast<int>(std::lround(std::fmin(std::fmax(share, 0.0), 1.0) * 100.0));
    return snprintf(out, size, "\rkvo-check: %-12s %3d %%  about %.0f s left\033[K", rule, percent,
                    std::fmax(seconds_left, 0.0));
}

namespace {

// "1h 2m 3s", "2m 3s", "3s": whole seconds.
void format_span(char* out, std::size_t size, double seconds)
{
    const long long whole = std::llround(std::fmax(seconds, 0.0));
    const long long h = whole / 3600;
    const long long m = whole / 60 % 60;
    const long long s = whole % 60;
    if (h > 0) {
        snprintf(out, size, "%lldh %lldm %llds", h, m, s);
    } else if (m > 0) {
        snprintf(out, size, "%lldm %llds", m, s);
    } else {
        snprintf(out, size, "%llds", s);
    }
}

// One write that never waits: what the terminal cannot take at once is left out, and counted.
void show(progress_line* line, const char* text, std::size_t length)
{
    const ssize_t wrote = write(line->fd, text, length);
    if (wrote != static_cast<ssize_t>(length)) {
        ++line->held_back;
    }
}

}  // namespace

int format_long_progress(char* out, std::size_t size, double gone_s, double left_s, std::size_t faults)
{
    char gone[32];
    char left[32];
    format_span(gone, sizeof gone, gone_s);
    format_span(left, sizeof left, left_s);
    return snprintf(out, size, "\rkvo-check: long-run     %s gone, %s left, %zu fault%s\033[K", gone, left, faults,
                    faults == 1 ? "" : "s");
}

void progress_open(progress_line* line)
{
    line->shown = false;
    if (isatty(STDERR_FILENO) == 0) {
        return;
    }
    // A description of its own: O_NONBLOCK on standard error's would be the shell's too.
    line->fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    line->shown = line->fd >= 0;
}

void progress_begin(progress_line* line, const char* rule, long long start_us, double nominal_s, double after_s)
{
    line->rule = rule;
    line->start_us = start_us;
    line->nominal_s = nominal_s;
    line->after_s = after_s;
    line->drawn_us = 0;
    line->faults = nullptr;
}

void draw_progress(progress_line* line)
{
    if (!line->shown) {
        return;
    }
    const long long now = monotonic_us();
    if (now - line->drawn_us < 200'000) {
        return;
    }
    line->drawn_us = now;
    const double elapsed = static_cast<double>(now - line->start_us) / 1e6;
    const double share = line->nominal_s > 0 ? std::min(elapsed / line->nominal_s, 0.99) : 0.99;
    char text[160];
    const int length =
        line->faults != nullptr
            ? format_long_progress(text, sizeof text, elapsed, std::max(line->nominal_s - elapsed, 0.0), *line->faults)
            : format_progress(text, sizeof text, line->rule, share,
                              std::max(line->nominal_s - elapsed, 0.0) + line->after_s);
    if (length > 0) {
        show(line, text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
    }
}

void clear_progress(progress_line* line)
{
    if (line->fd < 0) {
        return;
    }
    show(line, "\r\033[K", 4);
    if (line->held_back > 0) {
        // On standard error as it is, which waits: nothing is timed any more, and a terminal that
        // still holds its output would lose the note written without waiting.
        fprintf(stderr,
                "kvo-check: the terminal held the progress line back %zu times: left out, and no rule's time with it\n",
                line->held_back);
    }
    close(line->fd);
    line->fd = -1;
    line->shown = false;
}
