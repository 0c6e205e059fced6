#include "check_progress.h"

#include "monotonic_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

int format_progress(char* out, std::size_t size, const char* rule, double share, double seconds_left)
{
    const int percent = static_cast<int>(std::lround(std::fmin(std::fmax(share, 0.0), 1.0) * 100.0));
    return snprintf(out, size, "\rkvo-check: %-12s %3d %%  about %.0f s left\033[K", rule, percent,
                    std::fmax(seconds_left, 0.0));
}

void progress_begin(progress_line* line, const char* rule, long long start_us, double nominal_s, double after_s)
{
    line->rule = rule;
    line->start_us = start_us;
    line->nominal_s = nominal_s;
    line->after_s = after_s;
    line->drawn_us = 0;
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
        format_progress(text, sizeof text, line->rule, share, std::max(line->nominal_s - elapsed, 0.0) + line->after_s);
    if (length > 0) {
        const ssize_t ignored = write(STDERR_FILENO, text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
        (void)ignored;
    }
}

void clear_progress(const progress_line& line)
{
    if (line.shown) {
        const ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
        (void)ignored;
    }
}
