/*
 * Checks how track blocks are laid out in the arena: where they go, how much room is left, and
 * what deleting, replacing and renumbering do to their neighbours. The sums rest on one layout:
 * each block is a 6-byte header followed by its data, blocks lie end to end, and a 6-byte terminal
 * header closes the chain. free_bytes counts from the start of that terminal header, so it never
 * falls below 6 while an arena exists. Filled blocks are compared byte for byte after each move.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "store/store.h"
#include "store_fixture.h"

namespace {

using TrkBuf = StoreTest;

// Order of the chain as track numbers, from the arena's start.
std::vector<uint16_t> chain() {
    // Collects the tracks that have a block, then sorts them by header address, so the result
    // shows the physical order and not the numeric one.
    std::vector<uint16_t> out;
    for (uint32_t t = 1; t <= SONG_MAX_TRACKS; ++t)
        if (trkbuf_find(static_cast<uint16_t>(t))) out.push_back(static_cast<uint16_t>(t));
    std::sort(out.begin(), out.end(), [](uint16_t a, uint16_t b) { return trkbuf_find(a) < trkbuf_find(b); });
    return out;
}

// Neighbouring bytes differ by 7 modulo 256, so the sequence repeats only after 256 bytes. A block
// moved to a place a few bytes off therefore doesn't compare equal.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

TEST_F(TrkBuf, EmptyStoreTakes58PercentOfTheHeap) {
    // 1048576 * 58 / 100 gives 608174; the product, 60817408, still fits in 32 bits.
    EXPECT_EQ(trkbuf_arena_size(), (1u << 20) * 58u / 100u);
    EXPECT_EQ(free_bytes, trkbuf_arena_size());
    for (uint32_t t = 0; t <= SONG_MAX_TRACKS; ++t)
        EXPECT_EQ(trkbuf_find(static_cast<uint16_t>(t)), nullptr) << t;
}

TEST_F(TrkBuf, BlocksChainInAllocationOrderAndFreeSpaceCountsHeaders) {
    uint32_t size = trkbuf_arena_size();
    set_track(3, pattern(10, 1));
    set_track(1, pattern(20, 2));
    // A block without data still costs its header and still takes a place in the chain.
    set_track(2, {});
    EXPECT_EQ(chain(), (std::vector<uint16_t>{3, 1, 2}));
    EXPECT_EQ(trkbuf_getlen(3), 10u);
    EXPECT_EQ(trkbuf_getlen(2), 0u);
    EXPECT_EQ(free_bytes, size - (6 + 10) - (6 + 20) - 6);
    EXPECT_EQ(trkbuf_free(trkbuf_terminal()), free_bytes);
    // Block 1 follows block 3, so its data begins 6 + 10 + 6 = 22 bytes after the header of block
    // 3.
    EXPECT_EQ(trkbuf_data(trkbuf_find(1)), trkbuf_find(3) + 6 + 10 + 6);
    uint32_t before = free_bytes;
    EXPECT_EQ(trkbuf_free(nullptr), 0u);
    EXPECT_EQ(free_bytes, before);
}

TEST_F(TrkBuf, DeletingTheFirstBlockMovesTheOthersDownIntact) {
    set_track(1, pattern(100, 1));
    set_track(2, pattern(50, 2));
    set_track(3, pattern(70000, 3)); // beyond 64 KB
    uint32_t before = free_bytes;
    trkbuf_delete(1);
    EXPECT_EQ(chain(), (std::vector<uint16_t>{2, 3}));
    // Counted back from the terminal header: the two remaining blocks must lie directly before it,
    // with no gap where block 1 was.
    EXPECT_EQ(trkbuf_find(2), trkbuf_terminal() - (6 + 50) - (6 + 70000));
    EXPECT_EQ(track_bytes(2), pattern(50, 2));
    EXPECT_EQ(track_bytes(3), pattern(70000, 3));
    EXPECT_EQ(free_bytes, before + 100 + 6);
}

TEST_F(TrkBuf, ReallocatingATrackAppendsItOnce) {
    set_track(1, pattern(10, 1));
    set_track(2, pattern(10, 2));
    set_track(3, pattern(10, 3));
    // The new block goes to the end of the chain and the old one is taken out, so tracks 2 and 3
    // move down and must keep their bytes.
    set_track(1, pattern(30, 9));
    EXPECT_EQ(chain(), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(track_bytes(1), pattern(30, 9));
    EXPECT_EQ(track_bytes(2), pattern(10, 2));
    EXPECT_EQ(track_bytes(3), pattern(10, 3));
}

TEST_F(TrkBuf, ABlockFitsOnlyWithRoomForTheTerminalHeader) {
    uint32_t size = trkbuf_arena_size();
    // Header, data and terminal header need 6 + (size - 11) + 6 = size + 1 bytes, one too many.
    // With size - 12 the sum is exactly size.
    EXPECT_EQ(trkbuf_alloc(1, size - 11), nullptr) << "no room for the terminal header";
    EXPECT_EQ(trkbuf_find(1), nullptr);
    EXPECT_EQ(free_bytes, size);
    // In 32 bits, 0xFFFFFFFF + 6 wraps to 5, which would look like a small block that fits.
    EXPECT_EQ(trkbuf_alloc(1, 0xFFFFFFFFu), nullptr) << "no wrap-around of the end";
    ASSERT_NE(trkbuf_alloc(1, size - 12), nullptr);
    EXPECT_EQ(free_bytes, 6u);
    // Even an empty block needs 12 bytes, its own header and the terminal one, and just 6 are
    // left.
    EXPECT_EQ(trkbuf_alloc(2, 0), nullptr);
}

// A replacement that cannot fit keeps the track's old bytes; one that fits only once the old block
// is gone still succeeds.
TEST_F(TrkBuf, FailedReplacementKeepsTheOldBlock) {
    uint32_t size = trkbuf_arena_size();
    set_track(1, pattern(1000, 1));
    set_track(2, pattern(2000, 2));
    // This is more than the space free beside both blocks, so a replacement of this size depends
    // on the 1006 bytes of the old block 1. One byte more can't fit even then, and must be refused
    // before anything is deleted.
    uint32_t room_after_delete = size - (6 + 2000) - 6 - 6; // block 2, then header and terminal
    EXPECT_EQ(trkbuf_alloc(1, room_after_delete + 1), nullptr);
    EXPECT_EQ(chain(), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(track_bytes(1), pattern(1000, 1));
    EXPECT_EQ(track_bytes(2), pattern(2000, 2));
    EXPECT_EQ(free_bytes, size - (6 + 1000) - (6 + 2000));
    ASSERT_NE(trkbuf_alloc(1, room_after_delete), nullptr);
    EXPECT_EQ(chain(), (std::vector<uint16_t>{2, 1}));
    EXPECT_EQ(track_bytes(2), pattern(2000, 2));
    EXPECT_EQ(free_bytes, 6u);
}

TEST_F(TrkBuf, MissingTrackPrintsItsNumberAndChangesNothing) {
    set_track(1, pattern(10, 1));
    uint32_t before = free_bytes;
    testing::internal::CaptureStdout();
    trkbuf_delete(7);
    uint32_t len = trkbuf_getlen(5);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // The messages end without a newline, so the two run together.
    EXPECT_EQ(out, "zkt_trkbuf_delete error! trk_no=7zkt_trkbuf_getlen error! trk_no=5");
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(free_bytes, before);
    EXPECT_EQ(track_bytes(1), pattern(10, 1));
}

TEST_F(TrkBuf, InitEmptiesTheStoreAndKeepsTheArena) {
    set_track(1, pattern(10, 1));
    uint32_t size = trkbuf_arena_size();
    uint32_t heap_left = heap_coreleft();
    trkbuf_init();
    EXPECT_EQ(trkbuf_find(1), nullptr);
    EXPECT_EQ(trkbuf_arena_size(), size);
    // An unchanged heap shows that the arena was neither given back nor allocated a second time.
    EXPECT_EQ(heap_coreleft(), heap_left);
    EXPECT_EQ(free_bytes, size);
}

TEST_F(TrkBuf, RemoveRenumbersTheLaterTracks) {
    for (uint16_t t = 1; t <= 5; ++t) {
        // Length, seed and channel all follow from the old track number, so each block and channel
        // entry tells which track it came from.
        set_track(t, pattern(t, static_cast<uint8_t>(t)));
        trk_chan_set(t, static_cast<uint16_t>(t + 10));
    }
    trkbuf_remove_track(2);
    EXPECT_EQ(song.ntrks, 4);
    for (uint16_t t = 2; t <= 4; ++t) {
        // After track 2 goes, track t holds what was track t + 1: track 3 has the 4 bytes of old
        // track 4, and its channel is 14.
        EXPECT_EQ(track_bytes(t), pattern(t + 1, static_cast<uint8_t>(t + 1))) << t;
        EXPECT_EQ(trk_chan_get(t), t + 11) << t;
    }
    EXPECT_EQ(track_bytes(1), pattern(1, 1));
    EXPECT_EQ(trkbuf_find(5), nullptr);
    EXPECT_EQ(trk_chan_get(5), 15) << "the old last entry is left as it was";

    song_reset(); // no tracks, the blocks left as they are
    trkbuf_remove_track(1);
    EXPECT_EQ(song.ntrks, 0);
    EXPECT_EQ(track_bytes(1), pattern(1, 1));
}

TEST_F(TrkBuf, RemovingATrackWithoutABlockStillRenumbers) {
    set_track(1, pattern(3, 1));
    // Opens tracks up to 3, so track 2 belongs to the song without having a block.
    set_track(3, pattern(3, 3));
    testing::internal::CaptureStdout();
    trkbuf_remove_track(2);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "zkt_trkbuf_delete error! trk_no=2");
    EXPECT_EQ(song.ntrks, 2);
    EXPECT_EQ(track_bytes(2), pattern(3, 3));
}

TEST(TrkBufNoArena, WithoutAnArenaNothingIsStored) {
    // This test stands outside the fixture because it needs its own heap size, so it must also
    // restore the default capacity itself before it ends.
    store_reset(5); // 58 % of 5 bytes cannot hold even the terminal header
    EXPECT_EQ(trkbuf_arena_size(), 0u);
    EXPECT_EQ(trkbuf_alloc(1, 0), nullptr);
    EXPECT_EQ(trkbuf_find(1), nullptr);
    EXPECT_EQ(trkbuf_terminal(), nullptr);
    store_reset(HEAP_DEFAULT_CAPACITY);
}

} // namespace
