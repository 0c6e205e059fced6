// Drives the controller's state the way its threads do: bytes from the reply pipe, command keys
// sent by the keyboard thread, five-second estimates by the alarm thread. Beside it runs a model
// of what the state must be, and the record may never leave the states the reply table can reach.
#include "fuzz_check.h"

#include "command_keys.h"
#include "kvo_protocol.h"
#include "period_estimate.h"
#include "reply_decoding.h"
#include "shared_data.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::array<char, 7> accepted{reply_ack,  reply_bye,     reply_unknown, reply_hello,
                                       reply_info, event_led_off, event_led_on};

bool is_accepted(unsigned char byte)
{
    for (const char reply : accepted) {
        if (byte == static_cast<unsigned char>(reply)) {
            return true;
        }
    }
    return false;
}

bool same_state(const shared_data& a, const shared_data& b)
{
    return a.quit == b.quit && a.led_on == b.led_on && a.sent == b.sent && a.received == b.received &&
           a.fd_in == b.fd_in && a.fd_out == b.fd_out && a.ticker == b.ticker && a.period_ms == b.period_ms;
}

// Every value the estimate can take: none (-1), or the window over twice a positive count.
bool is_reachable_period(int period_ms)
{
    if (period_ms == -1 || period_ms == 0) {
        return true;
    }
    for (int count = 1; count <= estimate_window_ms / 2; ++count) {
        if (estimate_period_ms(count) == period_ms) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Input: pairs of bytes. The first byte of a pair picks the actor (reply byte, key, alarm pass),
// the second is the reply byte or picks the key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    shared_data data = shared_data_initial;
    data.fd_in = 3;
    data.fd_out = 4;
    bool model_led_on = data.led_on;
    int model_ticker = 0;

    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t actor = input[i] % 8;
        const std::uint8_t value = input[i + 1];
        if (actor == 6) {
            // The keyboard thread's successful send.
            data.sent = command_keys[value % command_keys.size()];
            data.received = '?';
        } else if (actor == 7) {
            // The alarm thread's pass.
            data.period_ms = estimate_period_ms(data.ticker);
            data.ticker = 0;
            model_ticker = 0;
        } else {
            const shared_data before = data;
            const bool stored = decode_reply_byte(&data, value);
            FUZZ_CHECK(stored == is_accepted(value));
            if (!stored) {
                FUZZ_CHECK(same_state(before, data));
                continue;
            }
            FUZZ_CHECK(data.received == static_cast<char>(value));
            if (value == event_led_on) {
                model_led_on = true;
                ++model_ticker;
            } else if (value == event_led_off) {
                model_led_on = false;
            } else if (value == reply_ack && before.sent == command_stop_s) {
                model_led_on = true;
            } else if (value == reply_ack && before.sent == command_stop_e) {
                model_led_on = false;
            }
            FUZZ_CHECK(data.sent == before.sent && data.period_ms == before.period_ms);
        }
        FUZZ_CHECK(data.received == '?' || is_accepted(static_cast<unsigned char>(data.received)));
        FUZZ_CHECK(data.sent == ' ' || is_command_key(static_cast<unsigned char>(data.sent)));
        FUZZ_CHECK(data.led_on == model_led_on);
        FUZZ_CHECK(data.ticker == model_ticker);
        FUZZ_CHECK(is_reachable_period(data.period_ms));
        FUZZ_CHECK(!data.quit && data.fd_in == 3 && data.fd_out == 4);
    }
    return 0;
}
