#pragma once
// Shared set-up for the song store tests: a fresh heap and store for every test, and tracks
// written straight from bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dos/heap.h"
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

// Gives track trk a block holding bytes, raising ntrks to cover it.
inline void set_track(uint16_t trk, const Bytes& bytes) {
    uint8_t* p = trkbuf_alloc(trk, static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(p, nullptr);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    if (song.ntrks < trk) song.ntrks = trk;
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
    trk_rewind(trk);
    count_only = 1;
    for (const Event& ev : events)
        trk_put_event(trk, &ev);
    if (!trkbuf_alloc(trk, trk_cursor(trk).wr_count)) return false;
    if (song.ntrks < trk) song.ntrks = trk;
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
