#include "command_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Every value getchar can give: each byte, then end of input.
TEST(CommandKeys, ExactlyTheNineOfAllGetcharResults)
{
    const std::string nine = "12345behs";
    std::string found;
    for (int key = 0; key < 256; ++key) {
        if (is_command_key(key)) {
            found += static_cast<char>(key);
        }
    }
    EXPECT_EQ(found, nine);
    EXPECT_FALSE(is_command_key(EOF));
    EXPECT_FALSE(is_command_key(quit_key));
}

// A byte whose low seven bits are a command, or a command's other case, is not one.
TEST(CommandKeys, NoLookAlikes)
{
    for (const char key : std::string("12345behs")) {
        const int byte = static_cast<unsigned char>(key);
        EXPECT_FALSE(is_command_key(byte | 0x80)) << key;
        EXPECT_FALSE(is_command_key(byte + 256)) << key;
        if (key >= 'a') {
            EXPECT_FALSE(is_command_key(byte - 'a' + 'A')) << key;
        }
    }
}

}  // namespace
