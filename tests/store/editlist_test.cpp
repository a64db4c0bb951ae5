/*
 * Checks the edit list, a doubly linked chain of events whose links are cell numbers in a pool
 * that grows on the heap, with 0 standing for no cell or a failed call. Events go in through
 * append or el_insert and come back through unpack and walk, while el_free_count and heap_coreleft
 * show what was taken and given back. Pool, heap and el_head are state shared between calls, so
 * the EditListPool tests, which run without the fixture, set up the store themselves.
 */
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace {

using EditList = StoreTest;

// The event starts zeroed because el_unpack leaves some fields alone: length and data for a short
// event, gate for a long one. Here those fields read as 0 or null.
Event unpack(uint32_t c) {
    Event ev{};
    el_unpack(c, &ev);
    return ev;
}

// Cells of the chain starting at first.
std::vector<uint32_t> walk(uint32_t first, size_t most = 100) {
    std::vector<uint32_t> out;
    // The cap ends the walk even if broken links form a loop. A caller expecting n cells has to
    // allow at least n + 1, or a chain that is too long would look right.
    for (uint32_t c = first; c != 0 && out.size() < most; c = unpack(c).next)
        out.push_back(c);
    return out;
}

// Takes the event by value, so neither the links set here nor the data pointer el_insert writes
// back reach the caller's copy. With after at 0 the new cell belongs to no list.
uint32_t append(uint32_t after, Event ev) {
    ev.prev = after;
    ev.next = 0;
    return el_insert(&ev);
}

TEST_F(EditList, PoolStartsWithOneChunkAndGrowsAsTheListDoes) {
    // SetUp took the arena (58 %) first, then the pool's first chunk from what was left.
    const uint32_t left_after_arena = (1u << 20) - (1u << 20) * 58u / 100u;
    EXPECT_EQ(el_pool_cells(), EL_CHUNK_CELLS);
    EXPECT_EQ(heap_coreleft(), left_after_arena - EL_CHUNK_CELLS * EL_CELL_SIZE);
    EXPECT_EQ(el_free_count, el_pool_cells() - 2) << "cell 0 anchors the free list, one cell is the head";
    // Room is the cells already free plus the whole cells the heap can still give above
    // EL_RESERVE, so a growing pool moves cells from the second part to the first.
    EXPECT_EQ(el_room(), el_free_count + (heap_coreleft() - EL_RESERVE) / EL_CELL_SIZE);
    EXPECT_NE(el_head, 0u);
    EXPECT_EQ(unpack(el_head).next, 0u);
    // Every cell of the heap above the reserve can be had, then none.
    const uint32_t room = el_room();
    uint32_t last = el_head;
    for (uint32_t i = 0; i < room; ++i) {
        last = append(last, short_ev(1, 0x90, 60, 100));
        ASSERT_NE(last, 0u) << i;
    }
    EXPECT_GT(el_pool_cells(), EL_CHUNK_CELLS);
    EXPECT_EQ(el_room(), 0u);
    EXPECT_LT(heap_coreleft(), EL_RESERVE + EL_CELL_SIZE);
    EXPECT_EQ(append(last, short_ev(1, 0x90, 60, 100)), 0u);
    // With room + 1 as the cap, one cell too many would show as a wrong size.
    EXPECT_EQ(walk(unpack(el_head).next, room + 1).size(), room);
}

// Cell numbers past 16 bits: a list of 100000 events holds them all, in order, links intact.
TEST(EditListPool, ListOfMoreThan65535Events) {
    store_reset(HEAP_DEFAULT_CAPACITY);
    uint32_t last = el_head;
    for (uint32_t i = 0; i < 100000; ++i) {
        // The delta doubles as a serial number, which lets the walk below check the order as well
        // as the links.
        Event ev = short_ev(i, 0x90, static_cast<uint8_t>(i % 128), 100);
        ev.prev = last;
        ev.next = 0;
        last = el_insert(&ev);
        ASSERT_NE(last, 0u);
    }
    EXPECT_GT(last, 0xFFFFu);
    uint32_t n = 0;
    for (uint32_t c = el_next(el_head), prev = el_head; c != 0; prev = c, c = el_next(c), ++n) {
        ASSERT_EQ(el_prev(c), prev);
        ASSERT_EQ(unpack(c).delta, n);
    }
    EXPECT_EQ(n, 100000u);
    el_clear();
    // The two cells not free are the anchor, cell 0, and the head.
    EXPECT_EQ(el_free_count, el_pool_cells() - 2);
}

TEST(EditListPool, CellsComeInOrderAcrossChunksAndFreedOnesFirst) {
    store_reset(HEAP_DEFAULT_CAPACITY);
    ASSERT_EQ(el_head, 1u);
    uint32_t last = el_head;
    // Cells 0 and 1 are taken from the start, so a fresh pool hands out 2, 3, 4 and so on, also
    // over the border between chunks.
    for (uint32_t want = 2; want < 3 * EL_CHUNK_CELLS; want++) {
        if (want == 5000) { // a cell freed far behind the cells reached so far comes back first
            // The second argument 1 takes the cell out of its list by joining its neighbours. One
            // cell freed and one reused leave the count as it was, so the next fresh cell is still
            // number 5000.
            el_free(1500, 1);
            ASSERT_EQ(append(last, short_ev(1, 0x90, 1, 1)), 1500u);
            last = 1500;
        }
        uint32_t c = append(last, short_ev(1, 0x90, 1, 1));
        ASSERT_EQ(c, want);
        ASSERT_EQ(el_prev(c), last);
        last = c;
    }
    EXPECT_EQ(el_pool_cells(), 3 * EL_CHUNK_CELLS);
    EXPECT_EQ(el_free_count, 0u);
    // The next link of cell 0 is the start of the free list.
    EXPECT_EQ(el_next(0), 0u) << "the free list is empty until the next chunk";
    store_reset(HEAP_DEFAULT_CAPACITY);
}

TEST(EditListPool, TooLittleMemoryLeavesNoPool) {
    // A single cell is not enough, since the anchor and the head need two; the pool then stays at
    // 0 cells, and insert and clear have to cope with that.
    for (uint32_t heap : {0u, 60000u, 81002u}) { // 42 % of 81002 is 34000 + 21: a single cell
        testing::internal::CaptureStdout();
        store_reset(heap);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Memory Error !!!!\n") << heap;
        EXPECT_EQ(el_pool_cells(), 0u);
        Event ev = short_ev(0, 0x90, 1, 2);
        EXPECT_EQ(el_insert(&ev), 0u);
        el_clear();
    }
    // The store outlasts the test, so a working one is put back for whatever runs next.
    store_reset(HEAP_DEFAULT_CAPACITY);
}

TEST(EditListPool, FailedPoolAllocationPrintsTheMessage) {
    heap_reset(1u << 20);
    trkbuf_init();
    // Comes after trkbuf_init so that the allocation made to fail is the pool's and not the
    // arena's. The heap itself is large enough, which sets this apart from the case of too little
    // memory.
    heap_fail_next();
    testing::internal::CaptureStdout();
    el_init();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Memory Error !!!!\n");
    EXPECT_EQ(el_pool_cells(), 0u);
    store_reset(HEAP_DEFAULT_CAPACITY);
}

TEST_F(EditList, InsertLinksBetweenItsNeighbours) {
    uint32_t a = append(el_head, short_ev(1, 0x90, 60, 100));
    uint32_t c = append(a, short_ev(3, 0x90, 62, 100));
    Event mid = short_ev(2, 0xB0, 7, 90);
    mid.prev = a;
    mid.next = c;
    // Given both neighbours, el_insert also rewrites the next link of a and the prev link of c.
    uint32_t b = el_insert(&mid);
    EXPECT_EQ(walk(unpack(el_head).next), (std::vector<uint32_t>{a, b, c}));
    EXPECT_EQ(unpack(c).prev, b);
    EXPECT_EQ(unpack(b).prev, a);

    uint32_t d = append(0, short_ev(0, 0xC0, 1)); // both 0: a detached chain
    EXPECT_EQ(unpack(d).prev, 0);
    EXPECT_EQ(unpack(d).next, 0);
    EXPECT_EQ(walk(unpack(el_head).next).size(), 3u);
}

TEST_F(EditList, PackAndUnpackKeepEachKindOfEvent) {
    Event pc = short_ev(5, 0xC3, 0x05);
    uint32_t c = append(el_head, pc);
    Event got = unpack(c);
    EXPECT_EQ(got.status, 0xC3);
    EXPECT_EQ(got.data1, 0x05);
    // A program change has a single data byte; the place of the second reads 0xFE, not 0.
    EXPECT_EQ(got.data2, 0xFE);
    EXPECT_EQ(got.gate, 0);
    EXPECT_EQ(got.delta, 5u);

    Event note = short_ev(0, 0x91, 60, 64);
    note.gate = 0xFFFF;
    EXPECT_EQ(unpack(append(c, note)).gate, 0xFFFF);

    Bytes text(300, 'x');
    uint32_t m = append(c, long_ev(0, 0x01, text.data(), 300));
    got = unpack(m);
    EXPECT_EQ(got.data1, 0x01);
    // For a long event data2 is the low byte of the length: 300 is 0x12C, which leaves 0x2C. The
    // full count is in length.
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
    // Set only now because unpacking the short event has just written its own gate of 0.
    keep.gate = 55;
    el_unpack(m, &keep);
    EXPECT_EQ(keep.gate, 55);
}

TEST_F(EditList, InsertGivesTheCallerTheCellsOwnData) {
    const uint8_t sx[] = {0x41, 0x10, 0x42};
    Event ev = long_ev(0, 0xF0, sx, 3);
    ev.prev = el_head;
    uint32_t c = el_insert(&ev);
    ASSERT_NE(c, 0);
    // el_insert replaces the caller's data pointer with that of the cell's block, so the caller
    // can write to the block directly.
    EXPECT_EQ(ev.data, unpack(c).data);

    Event blank = long_ev(0, 0xF0, nullptr, 4); // no source: left for the caller to fill
    blank.prev = c;
    ASSERT_NE(el_insert(&blank), 0);
    ASSERT_NE(blank.data, nullptr);
    std::memcpy(blank.data, "abcd", 4);

    // The length decides, not the pointer: with length 0 no block is made even though a source is
    // given.
    Event empty = long_ev(0, 0x06, sx, 0);
    ASSERT_NE(el_insert(&empty), 0);
    EXPECT_EQ(empty.data, nullptr);
}

TEST_F(EditList, CopyOwnsItsDataAfterTheOriginalIsFreed) {
    const uint8_t sx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    uint32_t a = append(el_head, long_ev(0, 0xF0, sx, 6));
    // The arguments are the cell to copy, then the prev and next of the copy, so b lands right
    // behind a. The copy has its own data block, or freeing a would take the bytes from b.
    uint32_t b = el_copy(a, a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(unpack(a).data, unpack(b).data);
    el_free(a, 1);
    Event got = unpack(b);
    EXPECT_EQ(Bytes(got.data, got.data + got.length), Bytes(sx, sx + 6));
    EXPECT_EQ(unpack(el_head).next, b);
    EXPECT_EQ(unpack(b).prev, el_head);
}

TEST_F(EditList, ExhaustedPoolFailsAndTheLastFreedCellComesBack) {
    uint32_t last = el_head;
    std::vector<uint32_t> cells;
    while (el_room() > 0) {
        last = append(last, short_ev(1, 0x90, 1, 1));
        ASSERT_NE(last, 0);
        cells.push_back(last);
    }
    uint32_t before = el_free_count;
    EXPECT_EQ(append(last, short_ev(1, 0x90, 1, 1)), 0);
    EXPECT_EQ(el_copy(last, last, 0), 0);
    EXPECT_EQ(el_free_count, before);
    // A cell from the middle shows that reuse doesn't depend on where the cell stood in the list.
    uint32_t victim = cells[cells.size() / 2];
    el_free(victim, 1);
    EXPECT_EQ(el_free_count, 1);
    EXPECT_EQ(append(last, short_ev(1, 0x90, 1, 1)), victim);
}

TEST_F(EditList, DataReserveKeeps1024BytesOfHeap) {
    // Leaves 1023 bytes, one short of the reserve. Events without data still fit, as they need
    // just a free cell, while a single byte of data is refused.
    uint8_t* hog = heap_alloc(heap_coreleft() - 1023);
    ASSERT_NE(hog, nullptr);
    const uint8_t one = 'a';
    uint32_t free_before = el_free_count;
    EXPECT_NE(append(el_head, short_ev(0, 0x90, 1, 1)), 0);
    EXPECT_NE(append(el_head, long_ev(0, 0x01, &one, 0)), 0);
    EXPECT_EQ(append(el_head, long_ev(0, 0x01, &one, 1)), 0);
    EXPECT_EQ(el_free_count, free_before - 2) << "a failed insert takes no cell";
    heap_free(hog);
    // The heap has plenty of room again, so this insert passes the reserve check and fails at the
    // allocation itself.
    heap_fail_next();
    EXPECT_EQ(append(el_head, long_ev(0, 0x01, &one, 1)), 0) << "the data block cannot be had";
    EXPECT_EQ(el_free_count, free_before - 2);
}

TEST_F(EditList, ClearFreesEveryCellAndItsData) {
    uint32_t heap_before = heap_coreleft();
    uint32_t free_before = el_free_count;
    Bytes text(50, 't');
    uint32_t last = el_head;
    for (int i = 0; i < 10; ++i) {
        last = append(last, i % 2 ? short_ev(1, 0x90, 1, 1) : long_ev(1, 0x01, text.data(), 50));
        ASSERT_NE(last, 0);
    }
    // Even values of i give the long events, five of them with 50 bytes each. The ten cells come
    // out of the pool's first chunk and cost no heap.
    EXPECT_EQ(heap_coreleft(), heap_before - 5 * 50);
    el_clear();
    EXPECT_EQ(unpack(el_head).next, 0);
    EXPECT_EQ(el_free_count, free_before);
    EXPECT_EQ(heap_coreleft(), heap_before);
}

TEST_F(EditList, FreeingADetachedChainCellByCell) {
    uint32_t a = append(0, short_ev(0, 0x90, 1, 1));
    uint32_t b = append(a, short_ev(0, 0x90, 2, 1));
    uint32_t free_before = el_free_count;
    el_free(a, 0);
    el_free(b, 0);
    EXPECT_EQ(el_free_count, free_before + 2);
    // The free list works as a stack: a was freed first and b last, so b comes back first.
    EXPECT_EQ(append(el_head, short_ev(0, 0x90, 3, 1)), b);
    EXPECT_EQ(append(el_head, short_ev(0, 0x90, 4, 1)), a);
}

} // namespace
