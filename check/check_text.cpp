#include "check_text.h"

#include <cstdarg>
#include <cstdio>

text_buffer text_on(char* data, std::size_t size)
{
    text_buffer text;
    text.data = data;
    text.size = size;
    data[0] = '\0';
    return text;
}

// printf's own way, its format checked by the compiler (the attribute on the declaration).
void append(text_buffer* text, const char* format, ...)  // NOLINT(cert-dcl50-cpp)
{
    if (text->cut) {
        return;
    }
    const std::size_t room = text->size - text->length;
    va_list args;
    va_start(args, format);
    // The analyzer, run on this file after another in one clang-tidy, loses the va_start above.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int wrote = vsnprintf(text->data + text->length, room, format, args);
    va_end(args);
    if (wrote < 0 || static_cast<std::size_t>(wrote) >= room) {
        // Nothing of a piece that does not fit: the text ends with the last whole one.
        text->cut = true;
        text->data[text->length] = '\0';
        return;
    }
    text->length += static_cast<std::size_t>(wrote);
}
