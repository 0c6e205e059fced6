// How a text that is not the program's own is shown on a terminal and in a record (a process's
// name, a device's path, a server's words): the same rule as kvo-check's reports. A well-formed
// UTF-8 character that prints stays as it is; any other byte (a control byte, DEL, a C1 control,
// a noncharacter's, or a byte of no well-formed character) becomes the four characters "\xNN", its
// value in lower-case hex. What comes out is printable whatever came in, and showing it again
// leaves it as it is, so that a text shown once may be shown again by the next place it goes to.
#pragma once

#include <cstddef>

/// The length (1 to 4) of the well-formed, printable UTF-8 character at `at`, of the `left`
/// bytes there (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF; no C0 or C1
/// control, no DEL, no noncharacter: U+FDD0 to U+FDEF and the last two of each plane), shown as it
/// is; 0 when the byte at `at` is shown as "\xNN" (NUL among them).
std::size_t shown_character_length(const unsigned char* at, std::size_t left);

/// The `length` bytes at `text` as shown above into `out`, NUL-terminated, cut to `size` at a
/// whole character or escape. Returns the length written.
std::size_t format_shown(char* out, std::size_t size, const unsigned char* text, std::size_t length);

/// The same for a NUL-terminated text.
std::size_t format_shown(char* out, std::size_t size, const char* text);

/// A NUL-terminated text shown as above, in room of its own for a message's argument: every byte
/// of a path at its longest as "\xNN".
struct shown_text {
    char text[4 * 4096 + 1];
};
shown_text shown(const char* text);
