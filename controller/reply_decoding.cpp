#include "reply_decoding.h"

#include "kvo_protocol.h"

bool decode_reply_byte(shared_data* data, unsigned char byte)
{
    switch (byte) {
    case reply_ack:
        // An acknowledgement answers whatever was sent last; only the two stop commands say
        // something about the LED.
        if (data->sent == command_stop_s) {
            data->led_on = true;
        } else if (data->sent == command_stop_e) {
            data->led_on = false;
        }
        break;
    case reply_bye:
    case reply_unknown:
    case reply_hello:
    case reply_info:
        break;
    case event_led_off:
        data->led_on = false;
        break;
    case event_led_on:
        data->ticker += 1;
        data->led_on = true;
        break;
    default:
        return false;
    }
    data->received = static_cast<char>(byte);
    return true;
}
