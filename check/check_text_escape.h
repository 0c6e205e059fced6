// How every report shows a text that is not the check's own (a pipe's or a device's path, an
// address, a refusal that names one, a byte the board sent): a well-formed UTF-8 character that
// prints stays as it is; any other byte (a control byte, DEL, a C1 control, or a byte of no
// well-formed character) becomes the four characters "\xNN", its value in lower-case hex. The
// text line, the JUnit and the JSON files, and any later form, show the same characters, each
// form then escaping the characters of its own syntax (XML's & < > ", JSON's " \), so that every
// file parses whatever bytes a path holds and no terminal takes a path's bytes as its controls.
#pragma once

#include <cstddef>
#include <cstdint>

struct text_buffer;

/// The length (1 to 4) of the well-formed, printable UTF-8 character at `at` (RFC 3629: no
/// overlong form, no surrogate, nothing above U+10FFFF; no noncharacter: not U+FFFE nor U+FFFF,
/// which XML 1.0 forbids, nor U+FDD0 to U+FDEF and the last two of each plane, which HTML takes
/// for a fault), shown as it is; 0 when the byte at `at` is shown as "\xNN". `at` is NUL-terminated.
std::size_t shown_as_is_length(const char* at);

/// Room for one byte's escape: "\xNN" and the NUL.
constexpr std::size_t byte_escape_size = 5;

/// `byte` as "\xNN" into `out`.
void format_byte_escape(char (&out)[byte_escape_size], unsigned char byte);

/// One byte in quotes, as a rule's words show what the board sent: 'a' when it prints, '\x0a'
/// when it does not. The quote and the backslash are always escaped, so that the words say which
/// byte came; `also_escaped` names more characters to escape (a form's own markup).
struct quoted_byte {
    char text[8];
};
quoted_byte quote_byte(unsigned char byte, const char* also_escaped = "");

/// What a form puts for an ASCII character of its own syntax ("&amp;" for '&'), or nullptr for one
/// it takes as it is.
using syntax_escape = const char* (*)(char);

/// Appends at most `limit` bytes of `value` as shown above, each character that `syntax` names
/// replaced by its text (nullptr: none). What does not fit is cut as append cuts.
void append_shown(text_buffer* text, const char* value, syntax_escape syntax = nullptr, std::size_t limit = SIZE_MAX);

/// XML's own characters, for element content and for an attribute in double quotes.
const char* xml_syntax(char c);

/// JSON's own characters, inside a string's quotes.
const char* json_syntax(char c);

