// How a text that is not the check's own is shown, a row per kind of byte, and the characters of
// each form's own syntax on top.

#include "check_text.h"
#include "check_text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row holds a raw value and the text expected from each of the three forms. The name becomes
// part of the gtest case's name, so it has to be unique in the table and keep to letters, digits
// and underscores.
struct shown_case {
    const char* name;
    const char* value;
    const char* plain;  // as the text line shows it
    const char* xml;
    const char* json;
};

// A byte that can't be shown becomes four characters, and the form's own escaping comes on top:
// the byte e9 gives \xe9 in plain and XML, while JSON doubles the backslash to \\xe9. Well-formed
// UTF-8 stays as it is, except for controls and noncharacters, which are escaped byte by byte.
const shown_case shown_cases[] = {
    {"ascii", "/tmp/kvoa-hw9.in", "/tmp/kvoa-hw9.in", "/tmp/kvoa-hw9.in", "/tmp/kvoa-hw9.in"},
    {"latin1_byte", "caf\xe9.in", "caf\\xe9.in", "caf\\xe9.in", "caf\\\\xe9.in"},
    {"utf8_stays", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"controls", "a\x01\t\n\x1b[2J\x7f", "a\\x01\\x09\\x0a\\x1b[2J\\x7f", "a\\x01\\x09\\x0a\\x1b[2J\\x7f",
     "a\\\\x01\\\\x09\\\\x0a\\\\x1b[2J\\\\x7f"},
    {"c1_control", "\xc2\x9b" "1m\xc2\xa0", "\\xc2\\x9b1m\xc2\xa0", "\\xc2\\x9b1m\xc2\xa0", "\\\\xc2\\\\x9b1m\xc2\xa0"},
    {"lone_continuation", "\x80z", "\\x80z", "\\x80z", "\\\\x80z"},
    {"overlong_slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf", "\\\\xc0\\\\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", "\\\\xed\\\\xa0\\\\x80"},
    {"above_u10ffff", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80",
     "\\\\xf4\\\\x90\\\\x80\\\\x80"},
    {"noncharacter", "\xef\xbf\xbe", "\\xef\\xbf\\xbe", "\\xef\\xbf\\xbe", "\\\\xef\\\\xbf\\\\xbe"},
    {"noncharacter_fdd0", "\xef\xb7\x90.", "\\xef\\xb7\\x90.", "\\xef\\xb7\\x90.", "\\\\xef\\\\xb7\\\\x90."},
    {"noncharacter_plane_16", "\xf4\x8f\xbf\xbf", "\\xf4\\x8f\\xbf\\xbf", "\\xf4\\x8f\\xbf\\xbf",
     "\\\\xf4\\\\x8f\\\\xbf\\\\xbf"},
    {"beside_noncharacters", "\xef\xb7\x8f\xef\xb7\xb0\xf0\x9f\xbf\xbd", "\xef\xb7\x8f\xef\xb7\xb0\xf0\x9f\xbf\xbd",
     "\xef\xb7\x8f\xef\xb7\xb0\xf0\x9f\xbf\xbd", "\xef\xb7\x8f\xef\xb7\xb0\xf0\x9f\xbf\xbd"},
    {"cut_at_the_end", "e\xc3", "e\\xc3", "e\\xc3", "e\\\\xc3"},
    {"syntax_characters", "<a href=\"&\">\\", "<a href=\"&\">\\", "&lt;a href=&quot;&amp;&quot;&gt;\\",
     "<a href=\\\"&\\\">\\\\"},
};

// The returned std::string copies the text before the local buffer goes. The check on cut reports
// a row that outgrows the 256 bytes as such, not just as a mismatch.
std::string shown(const char* value, syntax_escape syntax)
{
    char data[256];
    text_buffer text = text_on(data, sizeof data);
    append_shown(&text, value, syntax);
    EXPECT_FALSE(text.cut);
    return text.data;
}

class ShownText : public testing::TestWithParam<shown_case> {};

TEST_P(ShownText, InEachForm)
{
    const shown_case& c = GetParam();
    EXPECT_EQ(shown(c.value, nullptr), c.plain);
    EXPECT_EQ(shown(c.value, xml_syntax), c.xml);
    EXPECT_EQ(shown(c.value, json_syntax), c.json);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ShownText, testing::ValuesIn(shown_cases),
                         [](const testing::TestParamInfo<shown_case>& info) { return info.param.name; });

TEST(ShownText, ALimitStopsAtItsByte)
{
    char data[64];
    text_buffer text = text_on(data, sizeof data);
    // The limit counts bytes of the value, not characters written: four bytes in, seven characters
    // out. The literal is split because the hex escape would otherwise take d, e and f as further
    // digits.
    append_shown(&text, "abc\xff" "def", nullptr, 4);
    EXPECT_STREQ(text.data, "abc\\xff");
}

TEST(ShownText, ByteEscape)
{
    // The size has to hold the four characters and their terminator.
    char out[byte_escape_size];
    format_byte_escape(out, 0x00);
    EXPECT_STREQ(out, "\\x00");
    format_byte_escape(out, 0xAF);
    EXPECT_STREQ(out, "\\xaf");
}

}  // namespace
