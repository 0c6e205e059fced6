// The keys the controller's keyboard thread forwards to the board, one byte each.
#pragma once

#include "kvo_protocol.h"

#include <array>

constexpr std::array<char, 9> command_keys{command_blink_first,     command_blink_first + 1, command_blink_first + 2,
                                           command_blink_first + 3, command_blink_last,      command_bye,
                                           command_stop_e,          command_hello,           command_stop_s};
constexpr int quit_key = 'q';

// `key` is a getchar result: a byte value 0-255 or EOF. Matched on the exact byte, no case folding.
constexpr bool is_command_key(int key)
{
    for (const char command : command_keys) {
        if (key == static_cast<unsigned char>(command)) {
            return true;
        }
    }
    return false;
}

static_assert(is_command_key('3') && is_command_key('s') && !is_command_key('S'));
static_assert(!is_command_key(quit_key) && !is_command_key(-1) && !is_command_key('3' + 256));
