/*
 * Makes foreign text printable in a report. append_shown walks the value character by character,
 * asks shown_as_is_length whether each can stand, and writes it as it is, as the form's own
 * replacement, or as a hex escape. The form is chosen by passing xml_syntax, json_syntax or
 * nothing.
 */
#include "check_text_escape.h"

#include "check_text.h"
#include "text_escape.h"

#include <cstdio>
#include <cstring>

std::size_t shown_as_is_length(const char* at)
{
    // Host's rule, which kvo-link's messages and trace follow too: one escape everywhere.
    return shown_character_length(reinterpret_cast<const unsigned char*>(at), strnlen(at, 4));
}

void format_byte_escape(char (&out)[byte_escape_size], unsigned char byte)
{
    constexpr char digits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    // High half first: 0x0a gives "0" then "a".
    out[2] = digits[byte >> 4];
    out[3] = digits[byte & 0x0F];
    out[4] = '\0';
}

quoted_byte quote_byte(unsigned char byte, const char* also_escaped)
{
    quoted_byte out{};
    // A space is escaped too, as '\x20'. The range test comes first, so strchr never gets a NUL,
    // which it would find at the string's end.
    if (byte > 0x20 && byte < 0x7F && byte != '\'' && byte != '\\' && std::strchr(also_escaped, byte) == nullptr) {
        snprintf(out.text, sizeof out.text, "'%c'", static_cast<char>(byte));
    } else {
        char escape[byte_escape_size];
        format_byte_escape(escape, byte);
        snprintf(out.text, sizeof out.text, "'%s'", escape);
    }
    return out;
}

void append_shown(text_buffer* text, const char* value, syntax_escape syntax, std::size_t limit)
{
    for (std::size_t at = 0; at < limit && value[at] != '\0';) {
        const std::size_t length = shown_as_is_length(value + at);
        // Syntax characters are ASCII, so longer characters skip the lookup.
        const char* const own = length == 1 && syntax != nullptr ? syntax(value[at]) : nullptr;
        if (own != nullptr) {
            append(text, "%s", own);
        } else if (length == 0) {
            // The escape's backslash is the form's text like any other: JSON doubles it.
            char escape[byte_escape_size];
            format_byte_escape(escape, static_cast<unsigned char>(value[at]));
            const char* const backslash = syntax != nullptr ? syntax('\\') : nullptr;
            // Written in one append, so a full buffer drops the whole escape, not half of it. In
            // JSON a newline byte becomes \\x0a, which a parser reads back as \x0a.
            append(text, "%s%s", backslash != nullptr ? backslash : "\\", escape + 1);
        } else {
            append(text, "%.*s", static_cast<int>(length), value + at);
        }
        // An escaped byte has length 0 but must still move the loop on by one.
        at += length == 0 ? 1 : length;
    }
}

const char* xml_syntax(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// Control bytes need no case here, since append_shown has already made them hex escapes.
const char* json_syntax(char c)
{
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}
