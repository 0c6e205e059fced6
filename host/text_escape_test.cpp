// The one escape of outside text, a row per kind of byte: what stays as it is, what becomes
// "\xNN", where a text too long for its room is cut, and that showing a shown text again leaves it.
#include "text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Within this namespace it hides the header's function of the same name. It passes the length on,
// so that a NUL inside the text is tested too; `size` must not exceed the 256 bytes of `out`.
std::string shown(const std::string& text, std::size_t size = 256)
{
    char out[256];
    const std::size_t length =
        format_shown(out, size, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Holds only if the NUL stands exactly at the returned length and none comes before it.
    EXPECT_EQ(length, std::string(out).size());
    return out;
}

TEST(TextEscape, EachByteIsShownAsItIsOrEscaped)
{
    // The literal for U+009B is split before "2J" because a hex escape takes every hex digit that
    // follows, and would swallow the 2.
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain words", "picocom", "picocom"},
        {"a path", "/dev/serial/by-id/usb-ST_0668-if02", "/dev/serial/by-id/usb-ST_0668-if02"},
        {"a terminal's controls", "\x1b[2J\x1b[8m", "\\x1b[2J\\x1b[8m"},
        {"a charset switch and a hidden cursor", "\x1b(0\x1b[?25l", "\\x1b(0\\x1b[?25l"},
        {"tab, newline, DEL", "a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"a C1 control (U+009B, CSI)", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"printable UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8c"},
        {"a lone continuation byte", "\x80", "\\x80"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a character cut at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
        {"the noncharacter U+FFFE", "\xef\xbf\xbe", "\\xef\\xbf\\xbe"},
        {"the noncharacter U+FDD0", "\xef\xb7\x90", "\\xef\\xb7\\x90"},
        {"a backslash stays", "a\\b", "a\\b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.text), c.shown) << c.what;
        // Holds because a backslash is printable and passes unchanged: "\x1b" already written out
        // is four plain characters.
        EXPECT_EQ(shown(c.shown), c.shown) << c.what << ": shown again";
    }
}

TEST(TextEscape, ATextTooLongIsCutAtAWholeCharacterOrEscape)
{
    EXPECT_EQ(shown("abcdef", 4), "abc");
    EXPECT_EQ(shown("ab\x1b", 6), "ab") << "room for 'ab' and 3 more: no half escape";
    EXPECT_EQ(shown("ab\x1b", 7), "ab\\x1b");
    // The euro sign's 3 bytes after the "a" would fill all 4 and leave no place for the NUL.
    EXPECT_EQ(shown("a\xe2\x82\xac", 4), "a") << "no half character";
    // The one byte of room goes to the NUL.
    EXPECT_EQ(shown("abc", 1), "");
    char out[1] = {'x'};
    EXPECT_EQ(format_shown(out, 0, "abc"), 0u);
    EXPECT_EQ(out[0], 'x') << "no room: nothing written";
}

}  // namespace
