// The console's queue taken out on the host, as the transmitter would take it byte by byte.
#pragma once

#include "console.h"

#include <string>

inline std::string drain(console* out)
{
    std::string sent;
    unsigned char byte = 0;
    while (console_take(out, &byte)) {
        sent += static_cast<char>(byte);
    }
    return sent;
}
