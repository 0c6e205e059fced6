// The page's text: what the check did not write itself, shown as every report shows it, with
// HTML's own characters as references.
#include "export_html.h"

namespace {

// HTML's own characters, in element content and in an attribute in either quotes alike.
const char* html_syntax(char c)
{
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '"':
        return "&quot;";
    case '\'':
        return "&#39;";
    default:
        return nullptr;
    }
}

}  // namespace

void append_html_text(text_buffer* text, const char* value, std::size_t limit)
{
    append_shown(text, value, html_syntax, limit);
}
