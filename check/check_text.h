// A text written into a caller's fixed buffer, printf-style, as every report is: nothing is
// allocated, and a piece that does not fit is left out with all after it, which the text says.
#pragma once

#include <cstddef>

/// A text being written into a fixed buffer; a piece that does not fit is left out with all after
/// it, and `cut` says so.
struct text_buffer {
    char* data = nullptr;
    std::size_t size = 0;
    std::size_t length = 0;
    bool cut = false;
};

/// An empty text on `data` (`size` bytes, at least 1).
text_buffer text_on(char* data, std::size_t size);

/// Appends, printf-style; the text stays NUL-terminated.
void append(text_buffer* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
