/*
 * Tracks go from their stored bytes into the edit list with ReadML and back with WriteML, and the
 * tests compare the list cells, the events or the exact bytes at each stage. Tests mostly state a
 * track as events at absolute times: make_track turns these into deltas and stores them,
 * read_track does the reverse, and list_cells shows the list in between. All of this runs on one
 * shared edit list and one shared store, so ReadML or make_list has to fill the list before
 * WriteML, and the loops over several tracks call trkbuf_init before each one. Other tests use up
 * the cell pool, the heap or the track arena to see what is left after a failure.
 */
#include "store/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "screen/window.h"
#include "store/notes.h"
#include "store/store.h"
#include "store_fixture.h"

namespace {

using Convert = StoreTest;

// An event at an absolute time, as the tests describe tracks.
struct At {
    uint32_t time;
    // A meta event has its type here without the FFh, such as 2Fh for the end of track. Long
    // events have 0 in data1 and data2.
    uint8_t status, data1, data2;
    Bytes data; // meta and SysEx bytes
    // Ties references to the members, so a key is good only as long as its event lives.
    auto key() const { return std::tie(time, status, data1, data2, data); }
    bool operator<(const At& o) const { return key() < o.key(); }
    bool operator==(const At& o) const { return key() == o.key(); }
};

// Lets a failed comparison print events readably: status and data bytes in hex, long data by its
// size alone.
std::ostream& operator<<(std::ostream& os, const At& a) {
    return os << "{t" << a.time << " " << std::hex << int(a.status) << " " << int(a.data1) << " "
              << int(a.data2) << std::dec << " +" << a.data.size() << "}";
}

// With vel 0 this is a note-off in note-on form, which is how the expected tracks state the end of
// a note.
At on(uint32_t t, uint8_t key, uint8_t vel = 0x40, uint8_t ch = 0) {
    return {t, static_cast<uint8_t>(0x90 | ch), key, vel, {}};
}
// The release velocity 40h does not survive a round trip, as WriteML ends notes with velocity 0.
At off(uint32_t t, uint8_t key, uint8_t ch = 0) {
    return {t, static_cast<uint8_t>(0x80 | ch), key, 0x40, {}};
}
At eot(uint32_t t) {
    return {t, 0x2F, 0, 0, {}};
}

// Writes the events, in the given order, as track trk.
void make_track(uint16_t trk, const std::vector<At>& evs) {
    std::vector<Event> out;
    // Time of the event before. The subtraction below is unsigned, so events must come in order of
    // time; an earlier one would wrap to a huge delta.
    uint32_t now = 0;
    for (const At& a : evs) {
        // The length is cut to 16 bits here, so events past 65535 bytes have to be built as raw
        // bytes with set_track instead.
        Event ev = el_is_long(a.status)
                       ? long_ev(a.time - now, a.status, a.data.data(), static_cast<uint16_t>(a.data.size()))
                       : short_ev(a.time - now, a.status, a.data1, a.data2);
        now = a.time;
        out.push_back(ev);
    }
    ASSERT_TRUE(produce_track(trk, out));
}

// Reads track trk back as events at absolute times; note-offs come out as note-ons of velocity 0.
std::vector<At> read_track(uint16_t trk) {
    std::vector<At> out;
    trk_rewind(trk);
    Event ev{};
    // Result 1 still delivers an event, the last one, so it is stored before the loop ends; result
    // 2 delivers none and leaves at once.
    for (int r = 0; r != 1;) {
        r = trk_get_event(trk, &ev);
        if (r == 2) break;
        At a{trk_cursor(trk).abs_time, ev.status, ev.data1, ev.data2, {}};
        // Clears the two data bytes so that a long event compares equal to the way the tests write
        // it.
        if (el_is_long(ev.status)) a.data1 = a.data2 = 0, a.data.assign(ev.data, ev.data + ev.length);
        out.push_back(a);
    }
    return out;
}

// The edit list as (delta, status, data1, data2, gate).
std::vector<std::tuple<uint32_t, int, int, int, int>> list_cells() {
    std::vector<std::tuple<uint32_t, int, int, int, int>> out;
    Event ev{};
    // The head is no event itself: the walk starts at its next cell, and index 0 ends the list.
    el_unpack(el_head, &ev);
    for (uint16_t c = ev.next; c != 0; c = ev.next) {
        el_unpack(c, &ev);
        // Data bytes and gate are shown as 0 for long events, so expected cells need not say what
        // those fields hold.
        bool lg = el_is_long(ev.status);
        out.emplace_back(ev.delta, ev.status, lg ? 0 : ev.data1, lg ? 0 : ev.data2, lg ? 0 : ev.gate);
    }
    return out;
}

using Cells = std::vector<std::tuple<uint32_t, int, int, int, int>>;

// One track followed through both conversions. Note-offs have no cell in list: they become the
// gate of their note, and the delta of the next cell counts from the cell before it.
struct Case {
    const char* name;
    std::vector<At> track;
    Cells list;           // the edit list ReadML builds
    std::vector<At> back; // the track WriteML writes (division 48)
};

TEST_F(Convert, NotesPairUpAndComeBackWithTheirNoteOffs) {
    // In "same key overlapping" the second note-on at 48 ends the first note, giving it gate 48.
    // The note-off at 96 then ends the second note, also gate 48, and the one at 144 finds no note
    // and is dropped. The end of track still stands at 144, so its delta is 96 from the cell at
    // 48.
    const Case cases[] = {
        {"note and gate",
         {on(0, 0x3C), off(96, 0x3C), eot(96)},
         {{0, 0x90, 0x3C, 0x40, 96}, {96, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(96, 0x3C, 0), eot(96)}},
        {"velocity 0 ends the note of its key and channel only",
         {on(0, 0x3C), on(0, 0x3C, 0x40, 1), on(50, 0x3C, 0), off(70, 0x3C, 1), eot(80)},
         {{0, 0x90, 0x3C, 0x40, 50}, {0, 0x91, 0x3C, 0x40, 70}, {80, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(0, 0x3C, 0x40, 1), on(50, 0x3C, 0), on(70, 0x3C, 0, 1), eot(80)}},
        {"same key overlapping",
         {on(0, 0x3C), on(48, 0x3C, 0x50), off(96, 0x3C), off(144, 0x3C), eot(144)},
         {{0, 0x90, 0x3C, 0x40, 48}, {48, 0x90, 0x3C, 0x50, 48}, {96, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(48, 0x3C, 0), on(48, 0x3C, 0x50), on(96, 0x3C, 0), eot(144)}},
        {"note-offs first at equal times",
         {on(0, 0x3C), {10, 0xB0, 7, 100, {}}, off(20, 0x3C), {20, 0xB0, 10, 64, {}}, eot(30)},
         {{0, 0x90, 0x3C, 0x40, 20}, {10, 0xB0, 7, 100, 0}, {10, 0xB0, 10, 64, 0}, {10, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), {10, 0xB0, 7, 100, {}}, on(20, 0x3C, 0), {20, 0xB0, 10, 64, {}}, eot(30)}},
        {"zero-length notes stay, their note-off right after the note-on",
         {on(0, 0x24), off(0, 0x24), on(48, 0x26, 0x70), on(48, 0x26, 0), {60, 0xC0, 5, 0xFE, {}}, eot(96)},
         {{0, 0x90, 0x24, 0x40, 0}, {48, 0x90, 0x26, 0x70, 0}, {12, 0xC0, 5, 0xFE, 0}, {36, 0x2F, 0, 0, 0}},
         {on(0, 0x24),
          on(0, 0x24, 0),
          on(48, 0x26, 0x70),
          on(48, 0x26, 0),
          {60, 0xC0, 5, 0xFE, {}},
          eot(96)}},
        {"zero-length note while the same note sounds: the older one ends first",
         {on(0, 0x3C), on(10, 0x3C, 0x50), off(10, 0x3C), off(100, 0x3C), eot(100)},
         {{0, 0x90, 0x3C, 0x40, 10}, {10, 0x90, 0x3C, 0x50, 0}, {90, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(10, 0x3C, 0), on(10, 0x3C, 0x50), on(10, 0x3C, 0), eot(100)}},
        {"a note without its note-off lasts to the end of track",
         {on(0, 0x3C), on(10, 0x3E), off(30, 0x3E), eot(200)},
         {{0, 0x90, 0x3C, 0x40, 200}, {10, 0x90, 0x3E, 0x40, 20}, {190, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(10, 0x3E), on(30, 0x3E, 0), on(200, 0x3C, 0), eot(200)}},
        {"dropped note-off time is carried",
         {on(0, 0x3C), off(100, 0x3C), {150, 0xE0, 0, 0x40, {}}, eot(1000)},
         {{0, 0x90, 0x3C, 0x40, 100}, {150, 0xE0, 0, 0x40, 0}, {850, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(100, 0x3C, 0), {150, 0xE0, 0, 0x40, {}}, eot(1000)}},
        {"a gate of 70,000 ticks keeps every tick",
         {on(0, 0x3C), off(70000, 0x3C), eot(70000)},
         {{0, 0x90, 0x3C, 0x40, 70000}, {70000, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(70000, 0x3C, 0), eot(70000)}},
        {"end of track on a bar line after the last note-off stays there",
         {on(0, 0x3C), off(100, 0x3C), eot(192)},
         {{0, 0x90, 0x3C, 0x40, 100}, {192, 0x2F, 0, 0, 0}},
         {on(0, 0x3C), on(100, 0x3C, 0), eot(192)}},
        {"meta and SysEx keep their bytes and the end of track its time",
         {{0, 0x03, 0, 0, {'P', 'f'}}, {5, 0xF0, 0, 0, {0x7E, 0x7F, 0xF7}}, eot(5000)},
         {{0, 0x03, 0, 0, 0}, {5, 0xF0, 0, 0, 0}, {4995, 0x2F, 0, 0, 0}},
         {{0, 0x03, 0, 0, {'P', 'f'}}, {5, 0xF0, 0, 0, {0x7E, 0x7F, 0xF7}}, eot(5000)}},
        {"empty track", {eot(0)}, {{0, 0x2F, 0, 0, 0}}, {eot(0)}},
    };
    for (const Case& c : cases) {
        // Clears the track the case before has left, so each case starts from an empty store.
        trkbuf_init();
        make_track(1, c.track);
        ASSERT_EQ(ReadML(1), 0) << c.name;
        EXPECT_EQ(list_cells(), c.list) << c.name;
        ASSERT_EQ(WriteML(1), 0) << c.name;
        // WriteML has replaced the track that was read, so this sees the written one.
        EXPECT_EQ(read_track(1), c.back) << c.name;
    }
}

TEST_F(Convert, WrittenNoteOffUsesRunningStatus) {
    make_track(1, {on(0, 0x3C), off(96, 0x3C), eot(96)});
    ASSERT_EQ(ReadML(1), 0);
    ASSERT_EQ(WriteML(1), 0);
    // The note-off is 60 3C 00: delta 96, no status byte since 90h still runs, and velocity 0.
    EXPECT_EQ(track_bytes(1), (Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(Convert, TrackWithoutABlockGivesOnlyAnEndOfTrack) {
    make_track(1, {eot(0)});
    // Track 2 is now within the song but has no block, which reads as an empty track. Track 3 is
    // past the count and gives result 2.
    set_track_count(2);
    ASSERT_EQ(ReadML(2), 0);
    EXPECT_EQ(list_cells(), (Cells{{0, 0x2F, 0, 0, 0}}));
    EXPECT_EQ(ReadML(3), 2);
}

TEST_F(Convert, ReadStopsWhenThePoolRunsOut) {
    std::vector<At> evs;
    // Taken before the read. With one event per free cell and the end of track on top, the track
    // cannot fit.
    const uint32_t room = el_room();
    for (uint32_t i = 0; i < room; ++i)
        evs.push_back({i, 0xB0, 1, 2, {}});
    evs.push_back(eot(room));
    make_track(1, evs);
    EXPECT_EQ(ReadML(1), 1);
    EXPECT_LT(el_room(), 64u) << "the pool grew to the reserve, but for what the message window held";
    // The part read before the pool ran out stays in the list: more than one chunk of cells, but
    // not the whole track.
    EXPECT_GT(list_cells().size(), EL_CHUNK_CELLS);
    EXPECT_LT(list_cells().size(), room);
}

TEST_F(Convert, ReadStopsWhenTheHeapCannotHoldData) {
    make_track(1, {{0, 0x01, 0, 0, {'a'}}, {0, 0x01, 0, 0, {'b'}}, eot(0)});
    // The message window takes its save buffer from the same heap while ReadML runs.
    WinRec win;
    uint32_t before = heap_coreleft();
    msg_open(&win, "Now data converting!");
    // Opening the same message once by hand shows how much heap it takes, which is then left free
    // on top of the 1024 bytes.
    uint32_t window = before - heap_coreleft();
    win_close(win);
    uint8_t* hog = heap_alloc(heap_coreleft() - 1024 - window); // room for one data block only
    ASSERT_NE(hog, nullptr);
    EXPECT_EQ(ReadML(1), 1);
    // The first text was read and is kept; the second got no data block, and no end of track is
    // added after the failure.
    EXPECT_EQ(list_cells(), (Cells{{0, 0x01, 0, 0, 0}}));
    heap_free(hog);
}

TEST_F(Convert, FailedWriteKeepsTheTracksOldBytes) {
    make_track(1, {on(0, 0x3C), off(96, 0x3C), eot(96)});
    Bytes old = track_bytes(1);
    // A block takes a 6-byte header besides its data, so asking for 12 bytes less than is free
    // leaves 6.
    ASSERT_NE(trkbuf_alloc(2, free_bytes - 12), nullptr); // the arena is full now
    ASSERT_EQ(ReadML(1), 0);
    Event head{};
    el_unpack(el_head, &head);
    Event cc = short_ev(0, 0xB0, 7, 100); // one more event than the old bytes hold
    // Links the new cell between the head and the note that was first.
    cc.prev = el_head;
    cc.next = head.next;
    ASSERT_NE(el_insert(&cc), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(WriteML(1), 1);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of memory![WriteML]\n");
    EXPECT_EQ(track_bytes(1), old);
    // The same 6 bytes as before the write, so the failed attempt holds no arena space.
    EXPECT_EQ(free_bytes, 6u);
}

TEST_F(Convert, RandomTracksPlayTheSameAfterARoundTrip) {
    // A fixed seed, and remainders in place of library distributions, give the same tracks on
    // every run, so a failing round can be repeated.
    std::mt19937 rng(99);
    auto rnd = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (int round = 0; round < 200; ++round) {
        // Each event with its rank among those of its tick: note-offs first, then note-ons and the
        // rest, then the note-offs of zero-length notes, as a well-formed file has them.
        std::vector<std::pair<At, int>> evs;
        std::vector<std::pair<uint32_t, uint32_t>> busy[16][16]; // per channel and key: note spans
        const uint32_t never = 0xFFFFFFFFu;
        uint32_t last = 0;
        int notes = static_cast<int>(rnd(150));
        for (int i = 0; i < notes; ++i) {
            uint8_t ch = static_cast<uint8_t>(rnd(16));
            uint8_t key = static_cast<uint8_t>(60 + rnd(16));
            uint32_t start = rnd(2000);
            uint32_t kind = rnd(10);
            // One note in ten has length 0, one has no note-off, and one lasts 65000 to 74999
            // ticks, on both sides of the 16-bit limit. The rest last 1 to 1000.
            uint32_t len = kind == 0 ? 0 : kind == 1 ? never : kind == 2 ? 65000 + rnd(10000) : 1 + rnd(1000);
            // A zero-length note counts as one tick, so no other note of its key can start on the
            // same tick.
            uint32_t until = len == never ? never : start + (len ? len : 1);
            auto& spans = busy[ch][key - 60];
            // Spans exclude their end: 100 to 200 and 200 to 250 do not clash. Overlapping notes
            // are left out because ReadML cuts the older one short, and the track would no longer
            // play the same.
            bool clash = std::any_of(spans.begin(), spans.end(),
                                     [&](auto& s) { return start < s.second && s.first < until; });
            if (clash) continue;
            spans.push_back({start, until});
            // Velocity starts at 1, as 0 would make this a note-off.
            evs.push_back({on(start, key, static_cast<uint8_t>(1 + rnd(127)), ch), 1});
            if (len == never) continue; // sounds to the end of track
            At end = rnd(2) ? off(start + len, key, ch) : on(start + len, key, 0, ch);
            // Rank 0 lets a note end before the next one of its key starts on the same tick; a
            // zero-length note needs rank 2 to end after its own start.
            evs.push_back({end, len == 0 ? 2 : 0});
            last = std::max(last, start + len);
        }
        int others = static_cast<int>(rnd(20));
        for (int i = 0; i < others; ++i) {
            uint32_t t = rnd(2500);
            last = std::max(last, t);
            switch (rnd(4)) {
            case 0:
                evs.push_back(
                    {{t, static_cast<uint8_t>(0xB0 | rnd(16)), 7, static_cast<uint8_t>(rnd(128)), {}}, 1});
                break;
            case 1:
                // FEh stands in data2 for the data byte that a program change does not have.
                evs.push_back(
                    {{t, static_cast<uint8_t>(0xC0 | rnd(16)), static_cast<uint8_t>(rnd(128)), 0xFE, {}}, 1});
                break;
            case 2:
                // The length runs from 0 to 39, so empty texts occur too.
                evs.push_back({{t, 0x01, 0, 0, Bytes(rnd(40), 'm')}, 1});
                break;
            default:
                evs.push_back({{t, 0xF0, 0, 0, {0x41, 0x10, static_cast<uint8_t>(rnd(128)), 0xF7}}, 1});
                break;
            }
        }
        // Being stable, the sort leaves events of equal time and rank in the order they were made.
        std::stable_sort(evs.begin(), evs.end(), [](const auto& a, const auto& b) {
            return a.first.time != b.first.time ? a.first.time < b.first.time : a.second < b.second;
        });
        std::vector<At> track;
        for (const auto& e : evs)
            track.push_back(e.first);
        // The end on the last event, or later (a bar line further on).
        track.push_back(eot(last + (rnd(2) ? 0 : rnd(500))));
        trkbuf_init();
        make_track(1, track);
        // Bytes cannot be compared here, since a note-off written as 8xh comes back as a note-on
        // of velocity 0.
        const TrackPlay before = what_plays(1);
        ASSERT_EQ(ReadML(1), 0);
        ASSERT_EQ(WriteML(1), 0);
        ASSERT_EQ(what_plays(1), before) << "round " << round;
    }
}

// Fills the edit list with cells (delta, status, data1, data2, gate) of short events, in order.
void make_list(const Cells& cells) {
    el_clear();
    // The cell to insert after: each new cell becomes the one before the next.
    uint32_t last = el_head;
    for (const auto& [delta, status, d1, d2, gate] : cells) {
        Event ev =
            short_ev(delta, static_cast<uint8_t>(status), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2));
        // 2Fh is a long status, so the end of track is built as a long event without data.
        if (status == 0x2F) ev = long_ev(delta, 0x2F, nullptr, 0);
        ev.gate = static_cast<uint32_t>(gate);
        ev.prev = last;
        last = el_insert(&ev);
        ASSERT_NE(last, 0);
    }
}

// Lists the editor can make and a file cannot, written back byte for byte.
TEST_F(Convert, EditedListsAreWrittenWithEveryNote) {
    // In the first case the older note would last to 100 but is ended at 10 (0A 3C 00), before the
    // new note starts and ends there. The end of track lies at 10 + 182 = 192, written as delta 81
    // 36.
    const struct {
        const char* name;
        Cells list;
        Bytes back; // division 48
    } cases[] = {
        {"a zero-length note while the same note sounds ends the older note first",
         {{0, 0x90, 0x3C, 0x40, 100}, {10, 0x90, 0x3C, 0x50, 0}, {182, 0x2F, 0, 0, 0}},
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x00, 0x00, 0x3C, 0x50, 0x00, 0x3C, 0x00, 0x81, 0x36, 0xFF,
          0x2F, 0x00}},
        {"a note-off after the list's end of track: the end goes a quarter note after it",
         {{0, 0x90, 0x3C, 0x40, 300}, {192, 0x2F, 0, 0, 0}},
         {0x00, 0x90, 0x3C, 0x40, 0x82, 0x2C, 0x3C, 0x00, 0x30, 0xFF, 0x2F, 0x00}},
        {"an event after the list's end of track: the same",
         {{0, 0xC0, 1, 0xFE, 0}, {10, 0x2F, 0, 0, 0}, {5, 0xC0, 2, 0xFE, 0}},
         {0x00, 0xC0, 0x01, 0x0F, 0x02, 0x30, 0xFF, 0x2F, 0x00}},
        {"a list without an end of track",
         {{7, 0xC0, 1, 0xFE, 0}},
         {0x07, 0xC0, 0x01, 0x30, 0xFF, 0x2F, 0x00}},
    };
    for (const auto& c : cases) {
        trkbuf_init();
        // No track is produced here, only a list, so the song has to be given its track 1 first.
        set_track_count(1);
        make_list(c.list);
        ASSERT_EQ(WriteML(1), 0) << c.name;
        // In the second case the note ends at 300 (82 2C), past the list's end at 192, so the end
        // of track moves to 348, 30h = 48 ticks later.
        EXPECT_EQ(track_bytes(1), c.back) << c.name;
    }
}

TEST_F(Convert, ZeroLengthNotesAreWrittenUnderRunningStatus) {
    set_track(1, {0x00, 0x99, 0x24, 0x64, 0x00, 0x89, 0x24, 0x40, 0x30, 0x99,
                  0x26, 0x50, 0x00, 0x26, 0x00, 0x81, 0x40, 0xFF, 0x2F, 0x00});
    ASSERT_EQ(ReadML(1), 0);
    ASSERT_EQ(WriteML(1), 0);
    // Two bytes shorter than the input: the note-off 89h becomes velocity 0 under 99h, and so the
    // second 99h is not needed either.
    EXPECT_EQ(track_bytes(1), (Bytes{0x00, 0x99, 0x24, 0x64, 0x00, 0x24, 0x00, 0x30, 0x26, 0x50, 0x00, 0x26,
                                     0x00, 0x81, 0x40, 0xFF, 0x2F, 0x00}));
}

// Every channel and key sounding at once: the tables hold one note for each.
TEST_F(Convert, EveryKeyOfEveryChannelSoundsAtOnce) {
    std::vector<At> evs;
    // Velocities stay within 1 to 127, so none is a note-off: key 126 gets 127 and key 127 gets 1
    // again.
    for (uint8_t ch = 0; ch < 16; ++ch)
        for (uint8_t k = 0; k < 128; ++k)
            evs.push_back(on(0, k, static_cast<uint8_t>(1 + k % 127), ch));
    // Channel 0 ends at tick 10 and channel 15 at 25, so all 2048 notes sound together until tick
    // 10.
    for (uint8_t ch = 0; ch < 16; ++ch)
        for (uint8_t k = 0; k < 128; ++k)
            evs.push_back(off(10 + ch, k, ch));
    evs.push_back(eot(100));
    make_track(1, evs);
    const TrackPlay before = what_plays(1);
    // Without this count, notes missing both before and after would still compare equal.
    ASSERT_EQ(before.events.size(), 16u * 128);
    ASSERT_EQ(ReadML(1), 0);
    ASSERT_EQ(WriteML(1), 0);
    EXPECT_EQ(what_plays(1), before);
}

// Meta and SysEx events of any length go through the list whole, byte for byte.
TEST_F(Convert, LongEventsPast16BitsGoThroughWhole) {
    // 65535 is the last length that fits 16 bits and 65536 the first that does not: cut to 16 bits
    // it would be 0.
    const struct {
        uint8_t status;
        uint32_t length;
    } cases[] = {{0xF0, 70000}, {0x01, 100000}, {0xF7, 65536}, {0xF0, 65535}};
    store_reset(8u << 20); // heap enough for the track twice and its event's data block
    for (const auto& c : cases) {
        trkbuf_init();
        Bytes t = {0x00, 0x90, 0x3C, 0x40, 0x00};
        // A status below 80h is a meta type, which needs FFh before it in the track.
        if (c.status < 0x80) t.push_back(0xFF);
        t.push_back(c.status);
        // Writes the length in three 7-bit groups, the first two with the top bit set: 70000
        // becomes 84 A2 70. That covers lengths up to 2097151.
        for (int shift = 14; shift > 0; shift -= 7)
            t.push_back(static_cast<uint8_t>(0x80 | (c.length >> shift & 0x7F)));
        t.push_back(static_cast<uint8_t>(c.length & 0x7F));
        t.resize(t.size() + c.length, 0x22);
        // The note-off repeats its status 90h after the long event, and the comparison below
        // requires WriteML to do the same.
        t.insert(t.end(), {0x10, 0x90, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
        set_track(1, t);
        ASSERT_EQ(ReadML(1), 0) << c.length;
        Event ev{};
        // The first cell is the note and the second the long event; the note-off has become the
        // note's gate.
        el_unpack(el_next(el_next(el_head)), &ev);
        EXPECT_EQ(ev.length, c.length);
        ASSERT_EQ(WriteML(1), 0) << c.length;
        EXPECT_EQ(track_bytes(1), t) << c.length;
    }
}

} // namespace
