// The queue between the USART's interrupt and the pass loop, driven from one thread: the order
// of the calls is what the two sides would do.

#include "rx_queue.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

class FirmwareRxQueue : public testing::TestWithParam<unsigned> {
protected:
    rx_queue queue{};
    void SetUp() override
    {
        queue.written = GetParam();
        queue.taken = GetParam();
    }
};

TEST_P(FirmwareRxQueue, FullQueueRefusesTheNextByteAndKeepsItsOwn)
{
    for (unsigned i = 0; i < rx_queue_size; ++i) {
        ASSERT_TRUE(rx_queue_put(&queue, static_cast<unsigned char>(i))) << i;
    }
    EXPECT_TRUE(rx_queue_full(&queue));
    EXPECT_FALSE(rx_queue_put(&queue, 0xee));
    for (unsigned i = 0; i < rx_queue_size; ++i) {
        unsigned char byte = 0;
        ASSERT_TRUE(rx_queue_take(&queue, &byte));
        EXPECT_EQ(byte, static_cast<unsigned char>(i));
    }
    unsigned char byte = 0;
    EXPECT_FALSE(rx_queue_take(&queue, &byte));
    EXPECT_FALSE(rx_queue_full(&queue));
}

TEST_P(FirmwareRxQueue, KeepsTheOrderAtEveryFillLevel)
{
    std::vector<unsigned char> put;
    std::vector<unsigned char> taken;
    unsigned char next = 0;
    // Fill to a growing level, then drain half, so the indices pass every slot many times.
    for (unsigned level = 1; level <= rx_queue_size; ++level) {
        while (queue.written - queue.taken < level) {
            ASSERT_TRUE(rx_queue_put(&queue, next));
            put.push_back(next++);
        }
        for (unsigned i = 0; i < (level + 1) / 2; ++i) {
            unsigned char byte = 0;
            ASSERT_TRUE(rx_queue_take(&queue, &byte));
            taken.push_back(byte);
        }
    }
    unsigned char byte = 0;
    while (rx_queue_take(&queue, &byte)) {
        taken.push_back(byte);
    }
    EXPECT_EQ(taken, put);
}

// From zero, and just short of the counts' wrap around.
INSTANTIATE_TEST_SUITE_P(FromCount, FirmwareRxQueue, testing::Values(0u, UINT_MAX - 3));

}  // namespace
