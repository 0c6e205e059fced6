// Received bytes on their way from the USART's interrupt to the pass loop. The interrupt is the
// only writer and the loop the only reader, so two running counts are all the locking needed: each
// side writes only its own count, and a volatile access is never reordered with another.
#pragma once

constexpr unsigned rx_queue_size = 128;
static_assert((rx_queue_size & (rx_queue_size - 1)) == 0, "the counts wrap: a power of two keeps the index right");

struct rx_queue {
    volatile unsigned char bytes[rx_queue_size];
    volatile unsigned written;  // bytes put so far, modulo 2^32; written by the interrupt only
    volatile unsigned taken;    // bytes taken so far, modulo 2^32; written by the loop only
};

inline bool rx_queue_full(const rx_queue* queue)
{
    return queue->written - queue->taken == rx_queue_size;
}

// Returns false, and keeps nothing, when the queue is full.
inline bool rx_queue_put(rx_queue* queue, unsigned char byte)
{
    if (rx_queue_full(queue)) {
        return false;
    }
    const unsigned written = queue->written;
    queue->bytes[written % rx_queue_size] = byte;
    queue->written = written + 1;
    return true;
}

// Returns false when the queue is empty.
inline bool rx_queue_take(rx_queue* queue, unsigned char* byte)
{
    const unsigned taken = queue->taken;
    if (queue->written == taken) {
        return false;
    }
    *byte = queue->bytes[taken % rx_queue_size];
    queue->taken = taken + 1;
    return true;
}
