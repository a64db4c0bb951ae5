#pragma once
// Shared set-up for the song store tests: a fresh heap and store for every test, a song started and
// its tracks opened the way the program does it, and tracks written straight from bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dos/heap.h"
#include "screen/screen.h"
#include "smf/smf.h"
#include "store/editlist.h"
#include "store/song.h"
#include "store/store.h"
#include "store/trkbuf.h"
#include "store/trkio.h"

using Bytes = std::vector<uint8_t>;

class StoreTest : public ::testing::Test {
  protected:
    // 1 MiB is plenty for the fixtures and keeps every test's pool small.
    void SetUp() override { store_reset(1u << 20); }
    void TearDown() override { store_reset(HEAP_DEFAULT_CAPACITY); }
};

// Opens tracks without data at the song's end, as INSERT does, until the song holds n.
inline void set_track_count(uint16_t n) {
    while (song.ntrks < n)
        ASSERT_NE(trkbuf_insert_track(static_cast<uint16_t>(song.ntrks + 1)), 0);
}

// Starts a new song of that division (any a file can give, 0 from a broken one included) holding n
// tracks without data: an empty file loaded as the program loads one, its lines kept off the
// console, then the tracks opened.
inline void new_song(uint16_t division, uint16_t n = 0) {
    const uint8_t file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, static_cast<uint8_t>(division >> 8),
                            static_cast<uint8_t>(division)};
    con_quiet(1);
    const int r = smf_load_mem(file, sizeof file);
    con_quiet(0);
    ASSERT_EQ(r, SMF_OK);
    set_track_count(n);
}

// Gives track trk a block holding bytes, opening tracks up to it.
inline void set_track(uint16_t trk, const Bytes& bytes) {
    uint8_t* p = trkbuf_alloc(trk, static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(p, nullptr);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    set_track_count(trk);
}

// The data bytes of track trk's block (empty when it has none).
inline Bytes track_bytes(uint16_t trk) {
    uint8_t* h = trkbuf_find(trk);
    if (!h) return {};
    uint8_t* d = trkbuf_data(h);
    return Bytes(d, d + trkbuf_getlen(trk));
}

// Writes events into track trk the way every producer does: count, allocate, write.
inline bool produce_track(uint16_t trk, const std::vector<Event>& events) {
    trk_rewind_counting(trk);
    for (const Event& ev : events)
        trk_put_event(trk, &ev);
    if (!trkbuf_alloc(trk, trk_cursor(trk).wr_count)) return false;
    set_track_count(trk);
    trk_rewind(trk);
    for (const Event& ev : events)
        trk_put_event(trk, &ev);
    return true;
}

inline Event short_ev(uint32_t delta, uint8_t status, uint8_t d1, uint8_t d2 = EV_NO_DATA) {
    Event ev{};
    ev.delta = delta;
    ev.status = status;
    ev.data1 = d1;
    ev.data2 = d2;
    return ev;
}

inline Event long_ev(uint32_t delta, uint8_t status, const uint8_t* data, uint32_t length) {
    Event ev{};
    ev.delta = delta;
    ev.status = status;
    el_set_long(&ev, length, const_cast<uint8_t*>(data));
    return ev;
}
