/*
 * A start index and a count place the ring's bytes, and expiry looks at the front alone, which
 * suffices while pushes come in time order.
 */
#include "byte_queue.h"

bool queue_empty(const byte_queue& queue)
{
    return queue.count == 0;
}

bool queue_push(byte_queue* queue, unsigned char byte, long long now_us)
{
    if (queue->count == byte_queue_size) {
        return false;
    }
    // With first 255 and count 1, the byte goes to slot 0.
    queue->slots[(queue->first + queue->count) % byte_queue_size] = queued_byte{byte, now_us};
    ++queue->count;
    return true;
}

queued_byte queue_front(const byte_queue& queue)
{
    return queue.slots[queue.first];
}

void queue_pop(byte_queue* queue)
{
    // An empty pop would wrap the unsigned count.
    if (queue->count == 0) {
        return;
    }
    queue->first = (queue->first + 1) % byte_queue_size;
    --queue->count;
}

bool queue_front_expired(const byte_queue& queue, long long now_us)
{
    return queue.count != 0 && now_us - queue_front(queue).came_us >= byte_queue_patience_us;
}

int queue_expiry_ms(const byte_queue& queue, long long now_us)
{
    if (queue.count == 0) {
        return -1;
    }
    const long long left_us = queue_front(queue).came_us + byte_queue_patience_us - now_us;
    // 999999 us left gives 1000 ms, not 999.
    return left_us <= 0 ? 0 : static_cast<int>((left_us + 999) / 1000);
}
