#include "check_progress.h"

#include <cmath>
#include <cstdio>

int format_progress(char* out, std::size_t size, const char* rule, double share, double seconds_left)
{
    const int percent = static_cast<int>(std::lround(std::fmin(std::fmax(share, 0.0), 1.0) * 100.0));
    return snprintf(out, size, "\rkvo-check: %-12s %3d %%  about %.0f s left\033[K", rule, percent,
                    std::fmax(seconds_left, 0.0));
}
