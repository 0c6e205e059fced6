// What ser2net's telnet accepter says, byte for byte, for the servers that tests play in its
// place: its opening, and its answers to the settings of 115200 8N1.
#pragma once

#include <array>
#include <vector>

namespace kvo_test {

/// Its first bytes: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO
/// COM-PORT-OPTION.
inline const std::vector<unsigned char> ser2net_opening = {0xff, 0xfb, 0x03, 0xff, 0xfd, 0x03, 0xff,
                                                           0xfb, 0x01, 0xff, 0xfe, 0x01, 0xff, 0xfd,
                                                           0x00, 0xff, 0xfb, 0x00, 0xff, 0xfd, 0x2c};

/// Its answers to SET-BAUDRATE 115200, SET-DATASIZE 8, SET-PARITY none and SET-STOPSIZE 1, by the
/// setting's command (1 to 4) less one.
inline const std::array<std::vector<unsigned char>, 4> ser2net_answers_115200_8n1{{
    {0xff, 0xfa, 0x2c, 0x65, 0x00, 0x01, 0xc2, 0x00, 0xff, 0xf0},
    {0xff, 0xfa, 0x2c, 0x66, 0x08, 0xff, 0xf0},
    {0xff, 0xfa, 0x2c, 0x67, 0x01, 0xff, 0xf0},
    {0xff, 0xfa, 0x2c, 0x68, 0x01, 0xff, 0xf0},
}};

}  // namespace kvo_test
