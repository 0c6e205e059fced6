// The progress line that a check on a terminal keeps on standard error: the running rule, its
// share done and about how long the rest takes. Its text is pure; the write that shows it is apart.
#pragma once

#include <cstddef>

/// The progress line: carriage return, "kvo-check: RULE  NN %  about S s left", erase to the end
/// of the line. Returns its length as snprintf does.
int format_progress(char* out, std::size_t size, const char* rule, double share, double seconds_left);
