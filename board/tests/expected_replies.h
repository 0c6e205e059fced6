// The reply the board owes each byte value, written out on its own so that a test does not take
// it from the rules it checks.
#pragma once

#include <array>

namespace board_test {

constexpr std::array<char, 256> expected_replies = [] {
    std::array<char, 256> replies{};
    replies.fill('f');
    for (const char command : {'1', '2', '3', '4', '5', 'e', 's'}) {
        replies[static_cast<unsigned char>(command)] = 'a';
    }
    replies['b'] = 'b';
    replies['h'] = 'h';
    return replies;
}();

}  // namespace board_test
