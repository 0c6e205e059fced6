// The queue in front of a slow side: order kept across the ring's end, nothing kept when full,
// and the age of the oldest byte, which decides when the loop drops and how long poll may wait.
#include "byte_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the queue holds, oldest first, taken out of it.
std::string drained(byte_queue queue)
{
    std::string bytes;
    while (!queue_empty(queue)) {
        bytes += static_cast<char>(queue_front(queue).byte);
        queue_pop(&queue);
    }
    return bytes;
}

TEST(ByteQueue, KeepsTheOrderOfPushesAndPops)
{
    // '-' pops one; any other character is pushed. Each row starts from an empty queue whose ring
    // starts at `first`, so that the end of the ring falls inside the run.
    const struct {
        std::size_t first;
        const char* steps;
        const char* left;
    } table[] = {
        {0, "", ""},
        {0, "-", ""},
        {0, "abc", "abc"},
        {0, "ab-c", "bc"},
        {0, "abc---", ""},
        {0, "abc----d", "d"},
        {byte_queue_size - 1, "abc", "abc"},
        {byte_queue_size - 2, "ab-cd-e", "cde"},
        {byte_queue_size - 1, "a-b-c-d", "d"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.steps);
        byte_queue queue;
        queue.first = row.first;
        for (const char* step = row.steps; *step != '\0'; ++step) {
            if (*step == '-') {
                queue_pop(&queue);
            } else {
                ASSERT_TRUE(queue_push(&queue, static_cast<unsigned char>(*step), 0));
            }
        }
        EXPECT_EQ(drained(queue), row.left);
    }
}

TEST(ByteQueue, AFullQueueKeepsNothingMoreAndTakesAgainOnceABytePops)
{
    byte_queue queue;
    queue.first = 7;
    for (std::size_t i = 0; i < byte_queue_size; ++i) {
        ASSERT_TRUE(queue_push(&queue, static_cast<unsigned char>(i), static_cast<long long>(i)));
    }
    EXPECT_FALSE(queue_push(&queue, 0xee, 999));
    EXPECT_EQ(queue.count, byte_queue_size);
    EXPECT_EQ(queue_front(queue).byte, 0);
    EXPECT_EQ(queue_front(queue).came_us, 0);
    queue_pop(&queue);
    EXPECT_TRUE(queue_push(&queue, 0xee, 999));
    const std::string left = drained(queue);
    ASSERT_EQ(left.size(), byte_queue_size);
    EXPECT_EQ(static_cast<unsigned char>(left.front()), 1);
    EXPECT_EQ(static_cast<unsigned char>(left.back()), 0xee);
}

TEST(ByteQueue, TheOldestByteExpiresAfterThePatience)
{
    const struct {
        long long now_us;
        bool expired;
        int expiry_ms;
    } table[] = {
        {1000, false, 1000},  {1001, false, 1000},  // 999.999 ms left: a wait of 999 would wake too early
        {500000, false, 501}, {501000, false, 500}, {1000999, false, 1}, {1001000, true, 0}, {5000000, true, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.now_us);
        byte_queue queue;
        ASSERT_TRUE(queue_push(&queue, 'h', 1000));
        ASSERT_TRUE(queue_push(&queue, 'x', row.now_us));  // a young byte behind changes nothing
        EXPECT_EQ(queue_front_expired(queue, row.now_us), row.expired);
        EXPECT_EQ(queue_expiry_ms(queue, row.now_us), row.expiry_ms);
    }
}

TEST(ByteQueue, AnEmptyQueueNeverExpires)
{
    byte_queue queue;
    EXPECT_FALSE(queue_front_expired(queue, 1LL << 50));
    EXPECT_EQ(queue_expiry_ms(queue, 0), -1);
    ASSERT_TRUE(queue_push(&queue, 'h', 0));
    queue_pop(&queue);
    EXPECT_FALSE(queue_front_expired(queue, 1LL << 50));
    EXPECT_EQ(queue_expiry_ms(queue, 1LL << 50), -1);
}

TEST(ByteQueue, AfterThePopTheNextByteIsTimedFromItsOwnComing)
{
    byte_queue queue;
    ASSERT_TRUE(queue_push(&queue, 'a', 0));
    ASSERT_TRUE(queue_push(&queue, 'b', 900000));
    EXPECT_TRUE(queue_front_expired(queue, 1000000));
    queue_pop(&queue);
    EXPECT_FALSE(queue_front_expired(queue, 1000000));
    EXPECT_EQ(queue_expiry_ms(queue, 1000000), 900);
}

}  // namespace
