/*
 * Exercises the capacity-limited heap through free functions that share one process-wide state:
 * the capacity, the live blocks and their handles. The fixture therefore resets the heap to 10000
 * bytes before a test and to the default capacity after it, so no test sees blocks left by
 * another.
 */
#include "dos/heap.h"

#include <gtest/gtest.h>

namespace {

class HeapTest : public ::testing::Test {
  protected:
    void SetUp() override { heap_reset(10000); }
    void TearDown() override { heap_reset(HEAP_DEFAULT_CAPACITY); }
};

TEST_F(HeapTest, FreeMemoryIsCapacityLessBlocksHandedOut) {
    EXPECT_EQ(heap_coreleft(), 10000u);
    uint8_t* a = heap_alloc(4000);
    uint8_t* b = heap_alloc(6000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap_coreleft(), 0u);
    EXPECT_EQ(heap_alloc(1), nullptr);
    EXPECT_NE(heap_alloc(0), nullptr) << "an empty block takes no capacity";
    heap_free(a);
    // Block b still holds 6000 of the 10000 bytes, so a request for 4001 fails while one for
    // exactly 4000 succeeds.
    EXPECT_EQ(heap_coreleft(), 4000u);
    EXPECT_EQ(heap_alloc(4001), nullptr);
    EXPECT_NE(heap_alloc(4000), nullptr);
}

TEST_F(HeapTest, FailNextFailsExactlyOnce) {
    heap_fail_next();
    EXPECT_EQ(heap_alloc(10), nullptr);
    // The forced failure must not charge the 10 bytes it refused.
    EXPECT_EQ(heap_coreleft(), 10000u);
    EXPECT_NE(heap_alloc(10), nullptr);
}

TEST_F(HeapTest, HandlesFollowTheirBlocks) {
    uint8_t* a = heap_alloc(16);
    uint32_t h = heap_handle(a);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(heap_ptr(h), a);
    EXPECT_EQ(heap_handle(nullptr), 0u);
    EXPECT_EQ(heap_handle(a + 1), 0u) << "a pointer inside a block is no block";
    EXPECT_EQ(heap_ptr(0), nullptr);
    EXPECT_EQ(heap_ptr(12345), nullptr);
    heap_free(a);
    EXPECT_EQ(heap_ptr(h), nullptr);
    heap_free(a); // a second release of the same pointer is ignored
    EXPECT_EQ(heap_coreleft(), 10000u);
}

TEST_F(HeapTest, ResetDropsEverythingAndMovesTheEpoch) {
    uint32_t epoch = heap_epoch();
    uint32_t h = heap_handle(heap_alloc(100));
    heap_reset(500);
    EXPECT_NE(heap_epoch(), epoch);
    EXPECT_EQ(heap_coreleft(), 500u);
    EXPECT_EQ(heap_ptr(h), nullptr);
}

} // namespace
