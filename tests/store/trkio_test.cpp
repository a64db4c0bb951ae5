/*
 * Checks that tracks are read and written as delta times and events, including running status, cut
 * blocks and arbitrary bytes. Reading starts with trk_rewind; trk_get_event then answers 0 for an
 * event, 1 for the end of track and 2 for a track outside the song, while the track's cursor keeps
 * position, absolute time and running status. Writing takes two passes, one that only counts and
 * one that stores. Fixed tables pin down single cases, and seeded random rounds compare writer
 * with reader and trk_skip_channel with plain reads.
 */
#include <gtest/gtest.h>

#include <random>

#include "store_fixture.h"

namespace {

using TrkIo = StoreTest;

// What one trk_get_event call gave. For a meta event status is the type byte, not FFh.
struct Read {
    int result;
    uint32_t delta;
    uint8_t status, data1, data2;
    uint32_t length;
};

// Reads track 1 to its end (at most 20 events), with the offset of each long event's data.
std::vector<Read> read_all(std::vector<long>* data_at = nullptr) {
    std::vector<Read> out;
    trk_rewind(1);
    // Offsets are taken from the start of the block's data, so the expected values don't depend on
    // where the arena lies.
    uint8_t* base = trkbuf_data(trkbuf_find(1));
    // The limit ends the loop even if a faulty reader never reports the end.
    for (int i = 0; i < 20; ++i) {
        // A fresh event for each read, so no field can look right merely because an earlier read
        // filled it.
        Event ev{};
        int r = trk_get_event(1, &ev);
        out.push_back({r, ev.delta, ev.status, ev.data1, ev.data2, ev.length});
        if (data_at && el_is_long(ev.status)) data_at->push_back(ev.data ? ev.data - base : -1);
        if (r != 0) break;
    }
    return out;
}

bool operator==(const Read& a, const Read& b) {
    // The length counts for meta and SysEx events only; in the tables a channel message has 0
    // there, which is not compared.
    return a.result == b.result && a.delta == b.delta && a.status == b.status && a.data1 == b.data1 &&
           a.data2 == b.data2 && (!el_is_long(a.status) || a.length == b.length);
}
std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << "{" << r.result << " d" << r.delta << " " << std::hex << int(r.status) << " " << int(r.data1)
              << " " << int(r.data2) << std::dec << " len" << r.length << "}";
}

// The expected list includes the closing read with result 1, so a track that ends too early or too
// late fails as well.
struct ReadCase {
    const char* name;
    Bytes bytes;
    std::vector<Read> events;
};

TEST_F(TrkIo, ReadsEventsWithRunningStatus) {
    // A message with one data byte reads with 0xFE as data2. Deltas hold seven bits a byte, high
    // group first: 81 00 is 1 * 128 + 0 = 128, and FF FF FF 7F is 0x0FFFFFFF.
    const ReadCase cases[] = {
        {"running status",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 0, 0x90, 0x3C, 0x40, 0}, {0, 0, 0x90, 0x3E, 0x40, 0}, {1, 0, 0x2F, 0, 0, 0}}},
        {"one data byte",
         {0x00, 0xC5, 0x07, 0x81, 0x00, 0xD2, 0x10, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 0, 0xC5, 0x07, 0xFE, 0}, {0, 128, 0xD2, 0x10, 0xFE, 0}, {1, 0, 0x2F, 0, 0, 0}}},
        {"running status survives a meta and a SysEx event",
         {0x00, 0xB1, 0x07, 0x64, 0x10, 0xFF, 0x01, 0x02, 'h',  'i', 0x00,
          0xF0, 0x01, 0xF7, 0x05, 0x0A, 0x20, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 0, 0xB1, 0x07, 0x64, 0},
          {0, 16, 0x01, 0x00, 0x02, 2},
          {0, 0, 0xF0, 0x00, 0x01, 1},
          {0, 5, 0xB1, 0x0A, 0x20, 0},
          {1, 0, 0x2F, 0, 0, 0}}},
        {"long delta",
         {0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         {{0, 0x0FFFFFFF, 0x80, 0x3C, 0x00, 0}, {1, 0, 0x2F, 0, 0, 0}}},
    };
    for (const ReadCase& c : cases) {
        trkbuf_init();
        set_track(1, c.bytes);
        EXPECT_EQ(read_all(), c.events) << c.name;
    }
}

TEST_F(TrkIo, MetaDataPointsIntoTheBlockAndTheNextReadFollowsIt) {
    set_track(
        1, {0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o', 0x07, 0x92, 0x30, 0x50, 0x00, 0xFF, 0x2F, 0x00});
    // Receives the data offset of each long event.
    std::vector<long> at;
    auto evs = read_all(&at);
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[0], (Read{0, 0, 0x03, 0x00, 0x05, 5}));
    // The delta, FFh, the type and the length take one byte each, so the text begins at offset 4.
    EXPECT_EQ(at[0], 4);
    EXPECT_EQ(evs[1], (Read{0, 7, 0x92, 0x30, 0x50, 0}));
    EXPECT_EQ(trk_cursor(1).abs_time, 7u);
}

// Blocks that end early read as the end of the track (delta 0); lengths past the block are cut.
TEST_F(TrkIo, NeverReadsPastTheBlock) {
    // An event that lacks its status, a data byte, its type or part of its length is dropped and
    // reads as the end. Cut data is different: the event stays, with its length reduced to what is
    // there, as in 5 announced bytes with 2 present, which read as length 2.
    const ReadCase cases[] = {
        {"no end of track", {0x00, 0x90, 0x3C, 0x40}, {{0, 0, 0x90, 0x3C, 0x40, 0}, {1, 0, 0x2F, 0, 0, 0}}},
        {"empty block", {}, {{1, 0, 0x2F, 0, 0, 0}}},
        {"delta cut", {0x00, 0xC0, 0x01, 0x83}, {{0, 0, 0xC0, 0x01, 0xFE, 0}, {1, 0, 0x2F, 0, 0, 0}}},
        {"only a delta", {0x10}, {{1, 0, 0x2F, 0, 0, 0}}},
        {"status without data", {0x00, 0x90}, {{1, 0, 0x2F, 0, 0, 0}}},
        {"second data byte missing", {0x00, 0x90, 0x3C}, {{1, 0, 0x2F, 0, 0, 0}}},
        {"meta type missing", {0x00, 0xFF}, {{1, 0, 0x2F, 0, 0, 0}}},
        {"meta length cut", {0x00, 0xFF, 0x01, 0x81}, {{1, 0, 0x2F, 0, 0, 0}}},
        {"meta data cut",
         {0x00, 0xFF, 0x01, 0x05, 'a', 'b'},
         {{0, 0, 0x01, 0x00, 0x02, 2}, {1, 0, 0x2F, 0, 0, 0}}},
        {"SysEx data cut", {0x00, 0xF0, 0x7F, 0x01}, {{0, 0, 0xF0, 0x00, 0x01, 1}, {1, 0, 0x2F, 0, 0, 0}}},
    };
    for (const ReadCase& c : cases) {
        trkbuf_init();
        set_track(1, c.bytes);
        EXPECT_EQ(read_all(), c.events) << c.name;
        // A caller that reads on after the end must get the end again and not run into the next
        // block.
        Event ev{};
        EXPECT_EQ(trk_get_event(1, &ev), 1) << c.name << ": the end reads again as the end";
    }
}

TEST_F(TrkIo, LengthPast16BitsIsHeldWhole) {
    // The length bytes 84 80 00 give 4 * 128 * 128 = 65536. Held in 16 bits that would be 0, and
    // the next event would be read from inside the SysEx data.
    Bytes b = {0x00, 0xF0, 0x84, 0x80, 0x00}; // 65536 bytes of SysEx
    b.resize(b.size() + 65536, 0x11);
    for (uint8_t x : {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
        b.push_back(x);
    set_track(1, b);
    auto evs = read_all();
    ASSERT_EQ(evs.size(), 3u);
    // The two data bytes are 0 here, so only the length field tells the true size.
    EXPECT_EQ(evs[0], (Read{0, 0, 0xF0, 0x00, 0x00, 65536}));
    EXPECT_EQ(evs[1], (Read{0, 0, 0x90, 0x3C, 0x40, 0}));
}

TEST_F(TrkIo, DataByteWithoutRunningStatusLeavesTheEventAsItWas) {
    // After the delta 5 comes 3C, a data byte with no status before it in the track.
    set_track(1, {0x05, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    trk_rewind(1);
    // Filled beforehand so that an untouched field can be told from one set to zero. The delta is
    // still stored, and the result is 0, so reading goes on.
    Event ev = short_ev(0, 0xA1, 0x11, 0x22);
    EXPECT_EQ(trk_get_event(1, &ev), 0);
    EXPECT_EQ(ev.status, 0xA1);
    EXPECT_EQ(ev.data1, 0x11);
    EXPECT_EQ(ev.delta, 5u);
}

TEST_F(TrkIo, TrackAboveNtrksReadsNothing) {
    set_track(1, {0x00, 0xFF, 0x2F, 0x00});
    trk_rewind(2);
    // The song has one track. Reading track 2 must leave even the delta alone, unlike a read
    // inside the song that finds no status.
    Event ev = short_ev(9, 0x90, 1, 2);
    ev.prev = 3;
    EXPECT_EQ(trk_get_event(2, &ev), 2);
    EXPECT_EQ(ev.delta, 9u);
    EXPECT_EQ(ev.prev, 3);
    EXPECT_EQ(ev.status, 0x90);
}

Bytes write_events(const std::vector<Event>& evs) {
    trkbuf_init();
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(produce_track(1, evs));
    return track_bytes(1);
}

// The writer leaves out a status equal to the last one, but writes it again after a meta or SysEx
// event, though the reader would accept running status there. A data1 of 0xFE means no data bytes
// at all: the first E0 event becomes 00 E0, and the second, under running status, only its delta
// 00. The delta 0x10000001 splits into the seven-bit groups 1, 0, 0, 0, 1 and so takes five bytes.
TEST_F(TrkIo, WritesEventsWithRunningStatus) {
    const uint8_t name[] = {'a', 'b'};
    struct Case {
        const char* name;
        std::vector<Event> events;
        Bytes bytes;
    } cases[] = {
        {"program change", {short_ev(0, 0xC5, 0x07)}, {0x00, 0xC5, 0x07}},
        {"running status",
         {short_ev(0, 0xC5, 0x07), short_ev(0, 0xC5, 0x08)},
         {0x00, 0xC5, 0x07, 0x00, 0x08}},
        {"status again after meta",
         {short_ev(0, 0x90, 0x3C, 0x40), long_ev(0, 0x03, name, 2), short_ev(0, 0x90, 0x3C, 0x00)},
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x03, 0x02, 'a', 'b', 0x00, 0x90, 0x3C, 0x00}},
        {"status again after SysEx",
         {short_ev(0, 0xB0, 1, 2), long_ev(0, 0xF0, name, 2), short_ev(0, 0xB0, 1, 3)},
         {0x00, 0xB0, 0x01, 0x02, 0x00, 0xF0, 0x02, 'a', 'b', 0x00, 0xB0, 0x01, 0x03}},
        {"absent first byte", {short_ev(0, 0xE0, 0xFE, 0x10), short_ev(0, 0xE0, 0xFE)}, {0x00, 0xE0, 0x00}},
        {"deltas",
         {short_ev(0x0FFFFFFF, 0xD0, 1), short_ev(128, 0xD0, 2), short_ev(127, 0xD0, 3)},
         {0xFF, 0xFF, 0xFF, 0x7F, 0xD0, 0x01, 0x81, 0x00, 0x02, 0x7F, 0x03}},
        {"a delta above 0FFFFFFFh takes a fifth byte",
         {short_ev(0x10000001, 0xD0, 1)},
         {0x81, 0x80, 0x80, 0x80, 0x01, 0xD0, 0x01}},
        {"F7 and empty meta",
         {long_ev(0, 0xF7, name, 1), long_ev(0, 0x2F, nullptr, 0)},
         {0x00, 0xF7, 0x01, 'a', 0x00, 0xFF, 0x2F, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write_events(c.events), c.bytes) << c.name;
}

TEST_F(TrkIo, RewindSwitchesCountingOffAndClearsTheCursor) {
    set_track(1, {0x00, 0xFF, 0x2F, 0x00});
    trk_rewind_counting(1);
    Event ev = short_ev(10, 0x90, 1, 2);
    trk_put_event(1, &ev);
    // Delta 0A, status 90 and two data bytes make four. Time advances while counting just as it
    // does while storing.
    EXPECT_EQ(trk_cursor(1).wr_count, 4u);
    EXPECT_EQ(trk_cursor(1).abs_time, 10u);
    EXPECT_EQ(track_bytes(1), (Bytes{0x00, 0xFF, 0x2F, 0x00})) << "counting stores nothing";
    // Counting is one switch for all tracks, so rewinding another track, even one without a block,
    // turns it off.
    trk_rewind(3);
    EXPECT_EQ(trk_counting(), 0);
    trk_rewind(1);
    EXPECT_EQ(trk_cursor(1).wr_count, 0u);
    EXPECT_EQ(trk_cursor(1).abs_time, 0u);
    EXPECT_EQ(trk_cursor(1).run_status, 0);
    EXPECT_EQ(trk_cursor(3).rd_ptr, nullptr) << "a track without a block has null cursors";
}

TEST_F(TrkIo, WriterStopsAtTheBlockEnd) {
    // Room for two of the event's four bytes. Track 2 is allocated next and so lies directly
    // behind, where any byte written too far would land.
    ASSERT_NE(trkbuf_alloc(1, 2), nullptr);
    set_track(2, {0xAA, 0xBB});
    trk_rewind(1);
    Event ev = short_ev(0, 0x90, 0x3C, 0x40);
    trk_put_event(1, &ev);
    EXPECT_EQ(track_bytes(1), (Bytes{0x00, 0x90}));
    EXPECT_EQ(track_bytes(2), (Bytes{0xAA, 0xBB})) << "the next block is untouched";
}

// Random event sequences: counted size equals the bytes stored, and they read back identical.
TEST_F(TrkIo, RandomEventsRoundTrip) {
    // A fixed seed makes every run produce the same rounds, so a reported round number can be
    // reproduced.
    std::mt19937 rng(1234);
    auto rnd = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // The events point into these buffers, which must therefore stay alive until the round has
    // compared what it read.
    std::vector<Bytes> payloads;
    for (int round = 0; round < 200; ++round) {
        std::vector<Event> evs;
        payloads.clear();
        // A round makes at most 60 payloads, so the vector never has to grow while events are
        // being added.
        payloads.reserve(64);
        int n = 1 + static_cast<int>(rnd(60));
        for (int i = 0; i < n; ++i) {
            // A quarter of the deltas use up to 28 bits, the most that four bytes hold; the others
            // stay below 300 and take one or two.
            uint32_t delta = rnd(4) == 0 ? rng() & 0x0FFFFFFF : rnd(300);
            uint32_t kind = rnd(10);
            if (kind < 6) {
                static const uint8_t kinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
                // Half of the time only the first two channels are drawn, which makes equal
                // statuses in a row, and with them running status, more frequent.
                uint8_t s = static_cast<uint8_t>(kinds[rnd(7)] | rnd(rnd(2) ? 2 : 16));
                bool one = (s & 0xF0) == 0xC0 || (s & 0xF0) == 0xD0;
                evs.push_back(short_ev(delta, s, static_cast<uint8_t>(rnd(128)),
                                       one ? EV_NO_DATA : static_cast<uint8_t>(rnd(128))));
            } else {
                // A third of the payloads can reach 299 bytes, and from 128 on the length takes
                // two bytes. The others hold 0 to 4, so empty ones occur too.
                Bytes& p = payloads.emplace_back(rnd(3) == 0 ? rnd(300) : rnd(5));
                for (uint8_t& x : p)
                    x = static_cast<uint8_t>(rng());
                // Meta types stay below 2F: an end of track in the middle would end the reading
                // before the last event.
                uint8_t s = kind == 9 ? (rnd(2) ? 0xF0 : 0xF7) : static_cast<uint8_t>(rnd(0x2F));
                evs.push_back(long_ev(delta, s, p.data(), static_cast<uint16_t>(p.size())));
            }
        }
        evs.push_back(long_ev(rnd(100), 0x2F, nullptr, 0));
        trkbuf_init();
        trk_rewind_counting(1);
        for (const Event& ev : evs)
            trk_put_event(1, &ev);
        uint32_t counted = trk_cursor(1).wr_count;
        ASSERT_TRUE(produce_track(1, evs));
        ASSERT_EQ(counted, trkbuf_getlen(1)) << "round " << round;
        // The storing pass must stop exactly at the end of the block, with no byte missing and
        // none left over.
        ASSERT_EQ(trk_cursor(1).wr_ptr, trkbuf_data(trkbuf_find(1)) + counted);

        trk_rewind(1);
        // The sum of up to 60 such deltas can pass 32 bits; unsigned arithmetic then wraps.
        uint32_t abs = 0;
        for (size_t i = 0; i < evs.size(); ++i) {
            Event got{};
            int r = trk_get_event(1, &got);
            const Event& want = evs[i];
            abs += want.delta;
            // Only the last event, the end of track, may give 1.
            ASSERT_EQ(r, i + 1 == evs.size() ? 1 : 0) << "round " << round << " event " << i;
            ASSERT_EQ(got.delta, want.delta);
            ASSERT_EQ(got.status, want.status);
            ASSERT_EQ(got.data1, want.data1);
            ASSERT_EQ(got.data2, want.data2);
            if (el_is_long(want.status)) {
                ASSERT_EQ(got.length, want.length);
                // An empty event has no bytes to compare, and its data pointer need not be valid.
                ASSERT_TRUE(want.length == 0 || std::equal(got.data, got.data + got.length, want.data));
            }
        }
        ASSERT_EQ(trk_cursor(1).abs_time, abs);
    }
}

// Arbitrary bytes: every read stays inside the block, and the end comes within one event per byte.
TEST_F(TrkIo, GarbageBlocksEndWithinTheBlock) {
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        Bytes b(rng() % 64);
        // At least a third of the bytes are FF, so meta events with random types and lengths come
        // up often.
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(rng() % 3 ? rng() : 0xFF);
        trkbuf_init();
        set_track(1, b);
        trk_rewind(1);
        // The reader's own limit, taken once after the rewind; no position or data range may pass
        // it.
        const uint8_t* end = trk_cursor(1).rd_end;
        size_t events = 0;
        Event ev{};
        for (int r = 0; r != 1; ++events) {
            // The count is of reads already done, so a block of n bytes allows n + 1 reads: one
            // per byte and one for the end. An empty block gets a single read.
            ASSERT_LE(events, b.size()) << "round " << round;
            r = trk_get_event(1, &ev);
            ASSERT_LE(trk_cursor(1).rd_ptr, end);
            if (el_is_long(ev.status) && ev.length) {
                ASSERT_LE(ev.data + ev.length, end);
            }
        }
    }
}

// Passing over channel messages at once reads as reading them one by one: the cursor and the event
// after each step are those of some one-by-one read, in the same order, up to the same end, on tracks
// of channel messages mixed with other events and cut anywhere.
TEST_F(TrkIo, SkippingChannelMessagesReadsAsReadingThemOneByOne) {
    // Everything a read leaves behind except the delta. Time is compared through abs_time, and the
    // sum that trk_skip_channel returns is checked against it separately.
    struct State {
        long at;
        uint32_t abs_time;
        uint8_t run_status;
        int result;
        uint8_t status, data1, data2;
        bool operator==(const State&) const = default;
    };
    auto state = [](int result, const Event& ev) {
        const TrkCursor& c = trk_cursor(1);
        return State{c.rd_ptr - trkbuf_data(trkbuf_find(1)),
                     c.abs_time,
                     c.run_status,
                     result,
                     ev.status,
                     ev.data1,
                     ev.data2};
    };
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        Bytes b;
        while (b.size() < 80) {
            uint32_t k = rng() % 10;
            // One delta byte in four has its high bit set, so the delta runs on into the bytes
            // that follow.
            b.push_back(static_cast<uint8_t>(rng() % 4 ? rng() % 0x80 : 0x80 | rng()));
            if (k < 7) {
                // Statuses run from 80 to EF. For k from 4 to 6 the status is left out, which
                // gives running status, or stray data bytes if none came before.
                if (k < 4) b.push_back(static_cast<uint8_t>(0x80 | rng() % 0x70));
                b.push_back(static_cast<uint8_t>(rng() % 0x80));
                b.push_back(static_cast<uint8_t>(rng() % 0x80));
            } else if (k == 7) {
                b.insert(b.end(), {0xFF, 0x58, 0x02, 0x03, 0x02});
            } else {
                b.push_back(static_cast<uint8_t>(rng() % 2 ? 0xF8 : rng()));
            }
        }
        // Cuts off at least one byte at a random place, often in the middle of an event, and can
        // leave the block empty.
        b.resize(rng() % b.size());
        trkbuf_init();
        set_track(1, b);
        std::vector<State> one_by_one;
        trk_rewind(1);
        // Kept from read to read, as skim is below, so a read that leaves the event as it was
        // shows the same old fields on both sides.
        Event ev{};
        for (int r = 0; r != 1;) {
            r = trk_get_event(1, &ev);
            one_by_one.push_back(state(r, ev));
        }
        // A read of a whole channel message: its status is a channel's, and the running status.
        auto channel = [](const State& st) {
            return st.result == 0 && st.status >= 0x80 && st.status < 0xF0 && st.status == st.run_status;
        };
        trk_rewind(1);
        Event skim{};
        size_t k = 0; // one-by-one reads matched so far
        for (int r = 0; r != 1;) {
            const uint8_t* from = trk_cursor(1).rd_ptr;
            uint32_t before = trk_cursor(1).abs_time;
            uint32_t sum = trk_skip_channel(1, &skim);
            ASSERT_EQ(trk_cursor(1).abs_time - before, sum);
            // A moved cursor means that messages were passed, and the skip must end in the state
            // of the last of them. With note, note, meta, end, the skip matches read 1 and k
            // becomes 2; the next read matches the meta event, the next skip doesn't move, and the
            // final read matches the end, leaving k at 4.
            if (trk_cursor(1).rd_ptr != from) {
                State skipped = state(0, skim);
                for (; k < one_by_one.size() && !(one_by_one[k] == skipped); ++k)
                    ASSERT_TRUE(channel(one_by_one[k])) << "round " << round << " passed over read " << k;
                ASSERT_LT(k, one_by_one.size()) << "round " << round << ": a skip no read reaches";
                ++k;
            }
            ASSERT_LT(k, one_by_one.size()) << "round " << round;
            // The skip must pass the whole run of channel messages, so the read it stops before
            // can't be one.
            ASSERT_FALSE(channel(one_by_one[k])) << "round " << round << ": stopped before read " << k;
            r = trk_get_event(1, &skim);
            ASSERT_EQ(state(r, skim), one_by_one[k]) << "round " << round << " read " << k;
            ++k;
        }
        // Both ways must reach the end after the same reads, with none left unmatched.
        ASSERT_EQ(k, one_by_one.size()) << "round " << round;
    }
}

} // namespace
