#include "reply_decoding.h"

bool decode_reply_byte(shared_data* data, unsigned char byte)
{
    switch (byte) {
    case 'a':
        // An acknowledgement answers whatever was sent last; only the two stop commands say
        // something about the LED.
        if (data->sent == 's') {
            data->led_on = true;
        } else if (data->sent == 'e') {
            data->led_on = false;
        }
        break;
    case 'b':
    case 'f':
    case 'h':
    case 'i':
        break;
    case 'o':
        data->led_on = false;
        break;
    case 'x':
        data->ticker += 1;
        data->led_on = true;
        break;
    default:
        return false;
    }
    data->received = static_cast<char>(byte);
    return true;
}
