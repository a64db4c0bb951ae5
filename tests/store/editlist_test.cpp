#include <gtest/gtest.h>

#include <string>

#include "store/store.h"
#include "store_fixture.h"

namespace {

using EditList = StoreTest;

Event unpack(uint16_t c) {
    Event ev{};
    el_unpack(c, &ev);
    return ev;
}

// Cells of the chain starting at first.
std::vector<uint16_t> walk(uint16_t first) {
    std::vector<uint16_t> out;
    for (uint16_t c = first; c != 0 && out.size() < 100; c = unpack(c).next)
        out.push_back(c);
    return out;
}

uint16_t append(uint16_t after, Event ev) {
    ev.prev = after;
    ev.next = 0;
    return el_insert(&ev);
}

TEST_F(EditList, PoolIsSizedFromTheHeapAfterTheStore) {
    // SetUp took the arena (58 %) first, then the pool from what was left.
    uint32_t left_after_arena = (1u << 20) - (1u << 20) * 58u / 100u;
    EXPECT_EQ(el_cells, (left_after_arena - 34000) / 15);
    EXPECT_EQ(el_free_count, el_cells - 2) << "cell 0 anchors the free list, one cell is the head";
    EXPECT_NE(el_head, 0);
    EXPECT_EQ(unpack(el_head).next, 0);
}

TEST(EditListPool, CellCountIsClampedAt65535) {
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
    EXPECT_EQ(el_cells, 65535);
    EXPECT_EQ(heap_coreleft(), HEAP_DEFAULT_CAPACITY - zkt_trkbuf_arena_size() - 65535u * 15u);
}

TEST(EditListPool, AFullPoolHandsOutEveryCellInOrderAndFreedOnesFirst) {
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
    ASSERT_EQ(el_head, 1);
    uint16_t last = el_head;
    for (uint32_t want = 2; want < el_cells; want++) {
        if (want == 3000) { // a cell freed far behind the cells reached so far comes back first
            el_free(1500, 1);
            ASSERT_EQ(append(last, short_ev(1, 0x90, 1, 1)), 1500);
            last = 1500;
        }
        uint16_t c = append(last, short_ev(1, 0x90, 1, 1));
        ASSERT_EQ(c, want);
        ASSERT_EQ(el_prev(c), last);
        last = c;
    }
    EXPECT_EQ(el_free_count, 0);
    Event ev = short_ev(1, 0x90, 1, 1);
    EXPECT_EQ(el_insert(&ev), 0);
    EXPECT_EQ(el_next(0), 0) << "the free list is empty";
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
}

TEST(EditListPool, TooLittleMemoryLeavesNoPool) {
    for (uint32_t heap : {0u, 60000u, 80952u}) { // 42 % of 80952 is 34000 + 15: a single cell
        testing::internal::CaptureStdout();
        zkt_store_reset(heap);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Memory Error !!!!\n") << heap;
        EXPECT_EQ(el_pool, nullptr);
        Event ev = short_ev(0, 0x90, 1, 2);
        EXPECT_EQ(el_insert(&ev), 0);
        el_clear();
    }
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
}

TEST(EditListPool, FailedPoolAllocationPrintsTheMessage) {
    heap_reset(1u << 20);
    zkt_trkbuf_init();
    heap_fail_next();
    testing::internal::CaptureStdout();
    el_init();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Memory Error !!!!\n");
    EXPECT_EQ(el_pool, nullptr);
    zkt_store_reset(HEAP_DEFAULT_CAPACITY);
}

TEST_F(EditList, InsertLinksBetweenItsNeighbours) {
    uint16_t a = append(el_head, short_ev(1, 0x90, 60, 100));
    uint16_t c = append(a, short_ev(3, 0x90, 62, 100));
    Event mid = short_ev(2, 0xB0, 7, 90);
    mid.prev = a;
    mid.next = c;
    uint16_t b = el_insert(&mid);
    EXPECT_EQ(walk(unpack(el_head).next), (std::vector<uint16_t>{a, b, c}));
    EXPECT_EQ(unpack(c).prev, b);
    EXPECT_EQ(unpack(b).prev, a);

    uint16_t d = append(0, short_ev(0, 0xC0, 1)); // both 0: a detached chain
    EXPECT_EQ(unpack(d).prev, 0);
    EXPECT_EQ(unpack(d).next, 0);
    EXPECT_EQ(walk(unpack(el_head).next).size(), 3u);
}

TEST_F(EditList, PackAndUnpackKeepEachKindOfEvent) {
    Event pc = short_ev(5, 0xC3, 0x05);
    uint16_t c = append(el_head, pc);
    Event got = unpack(c);
    EXPECT_EQ(got.status, 0xC3);
    EXPECT_EQ(got.data1, 0x05);
    EXPECT_EQ(got.data2, 0xFE);
    EXPECT_EQ(got.gate, 0);
    EXPECT_EQ(got.delta, 5u);

    Event note = short_ev(0, 0x91, 60, 64);
    note.gate = 0xFFFF;
    EXPECT_EQ(unpack(append(c, note)).gate, 0xFFFF);

    Bytes text(300, 'x');
    uint16_t m = append(c, long_ev(0, 0x01, text.data(), 300));
    got = unpack(m);
    EXPECT_EQ(got.data1, 0x01);
    EXPECT_EQ(got.data2, 0x2C);
    EXPECT_EQ(got.length, 300);
    ASSERT_NE(got.data, nullptr);
    EXPECT_NE(got.data, text.data()) << "the cell owns a copy";
    EXPECT_EQ(Bytes(got.data, got.data + 300), text);

    // A short event leaves length and data as they were, a long one the gate.
    Event keep{};
    keep.length = 77;
    el_unpack(c, &keep);
    EXPECT_EQ(keep.length, 77);
    keep.gate = 55;
    el_unpack(m, &keep);
    EXPECT_EQ(keep.gate, 55);
}

TEST_F(EditList, InsertGivesTheCallerTheCellsOwnData) {
    const uint8_t sx[] = {0x41, 0x10, 0x42};
    Event ev = long_ev(0, 0xF0, sx, 3);
    ev.prev = el_head;
    uint16_t c = el_insert(&ev);
    ASSERT_NE(c, 0);
    EXPECT_EQ(ev.data, unpack(c).data);

    Event blank = long_ev(0, 0xF0, nullptr, 4); // no source: left for the caller to fill
    blank.prev = c;
    ASSERT_NE(el_insert(&blank), 0);
    ASSERT_NE(blank.data, nullptr);
    std::memcpy(blank.data, "abcd", 4);

    Event empty = long_ev(0, 0x06, sx, 0);
    ASSERT_NE(el_insert(&empty), 0);
    EXPECT_EQ(empty.data, nullptr);
}

TEST_F(EditList, CopyOwnsItsDataAfterTheOriginalIsFreed) {
    const uint8_t sx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    uint16_t a = append(el_head, long_ev(0, 0xF0, sx, 6));
    uint16_t b = el_copy(a, a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(unpack(a).data, unpack(b).data);
    el_free(a, 1);
    Event got = unpack(b);
    EXPECT_EQ(Bytes(got.data, got.data + got.length), Bytes(sx, sx + 6));
    EXPECT_EQ(unpack(el_head).next, b);
    EXPECT_EQ(unpack(b).prev, el_head);
}

TEST_F(EditList, ExhaustedPoolFailsAndTheLastFreedCellComesBack) {
    uint16_t last = el_head;
    std::vector<uint16_t> cells;
    while (el_free_count > 0) {
        last = append(last, short_ev(1, 0x90, 1, 1));
        ASSERT_NE(last, 0);
        cells.push_back(last);
    }
    uint16_t before = el_free_count;
    EXPECT_EQ(append(last, short_ev(1, 0x90, 1, 1)), 0);
    EXPECT_EQ(el_copy(last, last, 0), 0);
    EXPECT_EQ(el_free_count, before);
    uint16_t victim = cells[cells.size() / 2];
    el_free(victim, 1);
    EXPECT_EQ(el_free_count, 1);
    EXPECT_EQ(append(last, short_ev(1, 0x90, 1, 1)), victim);
}

TEST_F(EditList, DataReserveKeeps1024BytesOfHeap) {
    uint8_t* hog = heap_alloc(heap_coreleft() - 1023);
    ASSERT_NE(hog, nullptr);
    const uint8_t one = 'a';
    uint16_t free_before = el_free_count;
    EXPECT_NE(append(el_head, short_ev(0, 0x90, 1, 1)), 0);
    EXPECT_NE(append(el_head, long_ev(0, 0x01, &one, 0)), 0);
    EXPECT_EQ(append(el_head, long_ev(0, 0x01, &one, 1)), 0);
    EXPECT_EQ(el_free_count, free_before - 2) << "a failed insert takes no cell";
    heap_free(hog);
    heap_fail_next();
    EXPECT_EQ(append(el_head, long_ev(0, 0x01, &one, 1)), 0) << "the data block cannot be had";
    EXPECT_EQ(el_free_count, free_before - 2);
}

TEST_F(EditList, ClearFreesEveryCellAndItsData) {
    uint32_t heap_before = heap_coreleft();
    uint16_t free_before = el_free_count;
    Bytes text(50, 't');
    uint16_t last = el_head;
    for (int i = 0; i < 10; ++i) {
        last = append(last, i % 2 ? short_ev(1, 0x90, 1, 1) : long_ev(1, 0x01, text.data(), 50));
        ASSERT_NE(last, 0);
    }
    EXPECT_EQ(heap_coreleft(), heap_before - 5 * 50);
    el_clear();
    EXPECT_EQ(unpack(el_head).next, 0);
    EXPECT_EQ(el_free_count, free_before);
    EXPECT_EQ(heap_coreleft(), heap_before);
}

TEST_F(EditList, FreeingADetachedChainCellByCell) {
    uint16_t a = append(0, short_ev(0, 0x90, 1, 1));
    uint16_t b = append(a, short_ev(0, 0x90, 2, 1));
    uint16_t free_before = el_free_count;
    el_free(a, 0);
    el_free(b, 0);
    EXPECT_EQ(el_free_count, free_before + 2);
    EXPECT_EQ(append(el_head, short_ev(0, 0x90, 3, 1)), b);
    EXPECT_EQ(append(el_head, short_ev(0, 0x90, 4, 1)), a);
}

} // namespace
