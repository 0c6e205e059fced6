// The bytes of port/'s tests, and how a comparison of them shows them: "ff fb 01 ".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace port_test {

using bytes = std::vector<unsigned char>;

inline std::string hex(const bytes& b)
{
    std::string text;
    for (const unsigned char byte : b) {
        char two[4];
        snprintf(two, sizeof two, "%02x ", byte);
        text += two;
    }
    return text;
}

}  // namespace port_test
