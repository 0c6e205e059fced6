// The progress line that a check on a terminal keeps on standard error: the running rule, its
// share done and about how long the rest takes. Its text is pure; the write that shows it is apart.
#pragma once

#include <cstddef>

/// The progress line: carriage return, "kvo-check: RULE  NN %  about S s left", erase to the end
/// of the line. Returns its length as snprintf does.
int format_progress(char* out, std::size_t size, const char* rule, double share, double seconds_left);

/// The long run's line: "kvo-check: long-run  12m 3s gone, 47m 57s left, 2 faults". Returns
/// its length as snprintf does.
int format_long_progress(char* out, std::size_t size, double gone_s, double left_s, std::size_t faults);

/// What the line shows, and when it was drawn last.
struct progress_line {
    bool shown = false;      ///< standard error is a terminal: the line is drawn
    /// The terminal opened anew without blocking, so that a terminal that holds its output
    /// (Ctrl-S) never holds the check, whose waits are timed: a line it cannot take is left out.
    int fd = -1;
    std::size_t held_back = 0;  ///< lines the terminal could not take at once
    const char* rule = "";   ///< the running rule, or the step before the rules
    long long start_us = 0;  ///< when it began (monotonic_us)
    double nominal_s = 0;    ///< about how long it takes
    double after_s = 0;      ///< the nominal time of the rules after it
    long long drawn_us = 0;  ///< when the line was drawn last
    /// While set, the line is the long run's, with the faults so far that this counts.
    const std::size_t* faults = nullptr;
};

/// Shows the line when standard error is a terminal that can be opened anew without blocking.
void progress_open(progress_line* line);

/// The line for a new step from `start_us` on, drawn at the next draw_progress.
void progress_begin(progress_line* line, const char* rule, long long start_us, double nominal_s, double after_s);

/// Draws the line again, five times a second at most, when it is shown.
void draw_progress(progress_line* line);

/// Erases the line, when it is shown, and says once if the terminal held lines back; then the
/// terminal's descriptor is closed.
void clear_progress(progress_line* line);
