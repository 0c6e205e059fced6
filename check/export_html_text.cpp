// The page's text: what the check did not write itself, shown as every report shows it, with
// HTML's own characters as references.
#include "export_html.h"

namespace {

// HTML's own characters, in element content and in an attribute in either quotes alike: XML's,
// and the apostrophe, which may quote an attribute too.
const char* html_syntax(char c)
{
    return c == '\'' ? "&#39;" : xml_syntax(c);
}

}  // namespace

void append_html_text(text_buffer* text, const char* value, std::size_t limit)
{
    append_shown(text, value, html_syntax, limit);
}
