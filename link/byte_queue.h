// Bytes on their way to a side that may be slow to take them, the board or the controller: a
// small ring of fixed size, each byte with the time it came, so that the loop never waits in a
// write and drops what the far side has not taken within byte_queue_patience_us. Pure: the
// caller gives the time, and the functions only look at and change the record.
#pragma once

#include <array>
#include <cstddef>

/// Bytes held for one side. A burst from a controller or a board fits, a stalled side does not.
constexpr std::size_t byte_queue_size = 256;
static_assert((byte_queue_size & (byte_queue_size - 1)) == 0, "a power of two keeps the ring's index cheap");

/// How long a byte waits for its side before it is dropped, in microseconds.
constexpr long long byte_queue_patience_us = 1000000;

/// One byte and the time (in the caller's clock, microseconds) that it came.
struct queued_byte {
    unsigned char byte = 0;
    long long came_us = 0;
};

/// The ring: `count` bytes from slot `first` on, oldest first.
struct byte_queue {
    std::array<queued_byte, byte_queue_size> slots{};
    std::size_t first = 0;
    std::size_t count = 0;
};

/// True when no byte waits.
bool queue_empty(const byte_queue& queue);

/// Appends `byte`, come at `now_us`. Returns false, and keeps nothing, when the queue is full.
bool queue_push(byte_queue* queue, unsigned char byte, long long now_us);

/// The oldest byte. The queue must not be empty.
queued_byte queue_front(const byte_queue& queue);

/// Removes the oldest byte; nothing when the queue is empty.
void queue_pop(byte_queue* queue);

/// True when the oldest byte has waited byte_queue_patience_us or more at `now_us`.
bool queue_front_expired(const byte_queue& queue, long long now_us);

/// Milliseconds from `now_us` until the oldest byte expires, rounded up so that a wait of that
/// long finds it expired: 0 when it already is, -1 (no time-out, as for poll) when the queue is empty.
int queue_expiry_ms(const byte_queue& queue, long long now_us);
