#include "check_text_escape.h"

#include "check_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character at `c`, 0 for a byte that starts none.
std::size_t utf8_length(const unsigned char* c)
{
    if (c[0] < 0x80) {
        return 1;
    }
    if (in(c[0], 0xC2, 0xDF)) {
        return in(c[1], 0x80, 0xBF) ? 2 : 0;
    }
    if (in(c[0], 0xE0, 0xEF)) {
        const unsigned char low = c[0] == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c[0] == 0xED ? 0x9F : 0xBF;
        return in(c[1], low, high) && in(c[2], 0x80, 0xBF) ? 3 : 0;
    }
    if (in(c[0], 0xF0, 0xF4)) {
        const unsigned char low = c[0] == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c[0] == 0xF4 ? 0x8F : 0xBF;
        return in(c[1], low, high) && in(c[2], 0x80, 0xBF) && in(c[3], 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

std::size_t shown_as_is_length(const char* at)
{
    const auto* const c = reinterpret_cast<const unsigned char*>(at);
    const std::size_t length = utf8_length(c);
    // C0 controls and DEL, C1 controls (U+0080 to U+009F), and the noncharacters: U+FDD0 to
    // U+FDEF and the last two of every plane, which XML discourages and HTML takes for a fault.
    const bool control = (length == 1 && (c[0] < 0x20 || c[0] == 0x7F)) || (length == 2 && c[0] == 0xC2 && c[1] < 0xA0);
    const bool noncharacter = (length == 3 && c[0] == 0xEF && c[1] == 0xB7 && in(c[2], 0x90, 0xAF)) ||
                              (length == 3 && c[0] == 0xEF && c[1] == 0xBF && in(c[2], 0xBE, 0xBF)) ||
                              (length == 4 && (c[1] & 0x0F) == 0x0F && c[2] == 0xBF && in(c[3], 0xBE, 0xBF));
    return control || noncharacter ? 0 : length;
}

void format_byte_escape(char (&out)[byte_escape_size], unsigned char byte)
{
    constexpr char digits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = digits[byte >> 4];
    out[3] = digits[byte & 0x0F];
    out[4] = '\0';
}

quoted_byte quote_byte(unsigned char byte, const char* also_escaped)
{
    quoted_byte out{};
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
        const char* const own = length == 1 && syntax != nullptr ? syntax(value[at]) : nullptr;
        if (own != nullptr) {
            append(text, "%s", own);
        } else if (length == 0) {
            // The escape's backslash is the form's text like any other: JSON doubles it.
            char escape[byte_escape_size];
            format_byte_escape(escape, static_cast<unsigned char>(value[at]));
            const char* const backslash = syntax != nullptr ? syntax('\\') : nullptr;
            append(text, "%s%s", backslash != nullptr ? backslash : "\\", escape + 1);
        } else {
            append(text, "%.*s", static_cast<int>(length), value + at);
        }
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
