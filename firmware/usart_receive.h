// What the receive interrupt of the board's serial line does with one status: the status register
// read first, then the data register, which together clear the received flag and every error
// flag. A byte is kept only when that status said a byte came (RXNE) and came whole: a framing,
// noise or parity error marks the byte in the data register as damaged. An overrun may come with
// RXNE clear (RM0368: the flag can be set while the last byte is being read), and then the data
// register holds no new byte: nothing is kept, else the last byte would be answered twice. With
// RXNE set the byte in it is good, and the byte that overran it is the one lost.
#pragma once

#include "rx_queue.h"
#include "stm32f4.h"

#include <stdint.h>

/// The line's errors the board counts, in the order the console shows them.
enum class usart_error : unsigned { overrun, framing, noise, parity };
/// How many kinds of error there are.
constexpr unsigned usart_error_kinds = 4;

/// The status flag of each error, indexed by usart_error.
constexpr uint32_t usart_error_flags[usart_error_kinds] = {usart_sr_ore, usart_sr_fe, usart_sr_nf, usart_sr_pe};

/// Whether the data register holds a byte to keep, read after a status of `sr`.
constexpr bool usart_byte_is_good(uint32_t sr)
{
    return (sr & usart_sr_rxne) != 0 && (sr & (usart_sr_fe | usart_sr_nf | usart_sr_pe)) == 0;
}

/// Errors seen on the line since start, modulo 2^32. The interrupt is the only writer.
struct usart_error_counts {
    volatile unsigned count[usart_error_kinds];
};

/// Counts each error that the status `sr` shows.
inline void usart_count_errors(usart_error_counts* counts, uint32_t sr)
{
    for (unsigned kind = 0; kind < usart_error_kinds; ++kind) {
        if ((sr & usart_error_flags[kind]) != 0) {
            counts->count[kind] = counts->count[kind] + 1;
        }
    }
}

/// What one call of usart_receive did.
enum class usart_received { nothing, queued, dropped, held };

/// Takes what the USART has for the receive interrupt: queues a good byte, drops a damaged one
/// (or none at all after an overrun without RXNE) and counts the errors. A good byte that finds
/// the queue full is `held`: left in the data register, status and data unread and nothing
/// counted, for the next call once the queue has room.
inline usart_received usart_receive(usart_registers& usart, rx_queue* queue, usart_error_counts* counts)
{
    const uint32_t sr = usart.sr;
    uint32_t flags = usart_sr_rxne;
    for (const uint32_t flag : usart_error_flags) {
        flags |= flag;
    }
    if ((sr & flags) == 0) {
        return usart_received::nothing;
    }
    if (usart_byte_is_good(sr) && rx_queue_full(queue)) {
        return usart_received::held;
    }
    const auto byte = static_cast<unsigned char>(usart.dr);
    usart_count_errors(counts, sr);
    if (!usart_byte_is_good(sr)) {
        return usart_received::dropped;
    }
    rx_queue_put(queue, byte);
    return usart_received::queued;
}
