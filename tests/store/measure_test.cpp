/*
 * Checks the measure map, which meas_build makes from the time signatures of track 1, and the
 * lookups that turn times into measures, beats and edit list cells. A case sets the division,
 * writes track 1 with track1_with, calls meas_build and then queries; the map is global and keeps
 * its old content until it is built again. Entry 0 is the default 4/4 from tick 0, the signatures
 * follow from entry 1, and a terminator with tick 0xFFFFFFFF closes the map.
 */
#include "store/measure.h"

#include <gtest/gtest.h>

#include <tuple>

#include "store/convert.h"
#include "store_fixture.h"

namespace {

using Measure = StoreTest;

// The time is absolute, and exp is the power of two of the denominator, as in a MIDI file: 3 means
// eighths.
struct Sig {
    uint32_t time;
    uint8_t num, exp;
};

// Track 1 holding the time signatures at their absolute times.
void track1_with(const std::vector<Sig>& sigs, uint32_t end = 0) {
    // Holds the signature bytes beyond the loop, so that the pointers given to long_ev are still
    // good when produce_track runs.
    static std::vector<Bytes> bodies;
    bodies.clear();
    bodies.reserve(sigs.size());
    std::vector<Event> evs;
    uint32_t now = 0;
    for (const Sig& s : sigs) {
        const Bytes& b = bodies.emplace_back(Bytes{s.num, s.exp, 24, 8});
        // Times have to ascend, or the unsigned difference wraps. Signatures at 500 and 700 give
        // deltas of 500 and 200.
        evs.push_back(long_ev(s.time - now, 0x58, b.data(), 4));
        now = s.time;
    }
    evs.push_back(long_ev(end > now ? end - now : 0, 0x2F, nullptr, 0));
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_TRUE(produce_track(1, evs));
}

auto entry(int i) {
    const MeasEntry& e = meas_map[i];
    return std::make_tuple(e.tick, e.num, e.den, e.tpm, e.meas);
}
using Entry = std::tuple<uint32_t, uint16_t, uint16_t, uint32_t, uint16_t>;

auto pos(uint32_t t) {
    MeasPos p;
    meas_pos(t, &p);
    return std::make_tuple(p.meas, p.beat, p.tick);
}
using Pos = std::tuple<uint16_t, uint16_t, uint16_t>;

TEST_F(Measure, BuildsSegmentsFromTrack1) {
    struct Case {
        const char* name;
        uint16_t division;
        std::vector<Sig> sigs;
        std::vector<Entry> entries; // from entry 0, before the terminator
    } cases[] = {
        {"no signature", 48, {}, {{0, 4, 4, 192, 1}}},
        {"3/4 at the start", 96, {{0, 3, 2}}, {{0, 4, 4, 384, 1}, {0, 3, 4, 288, 1}}},
        {"6/8 at measure 3", 480, {{3840, 6, 3}}, {{0, 4, 4, 1920, 1}, {3840, 6, 8, 1440, 3}}},
        {"repeated signature", 96, {{0, 3, 2}, {288, 3, 2}}, {{0, 4, 4, 384, 1}, {0, 3, 4, 288, 1}}},
        {"3/4 at 384", 96, {{384, 3, 2}}, {{0, 4, 4, 384, 1}, {384, 3, 4, 288, 2}}},
        {"inside a measure",
         96,
         {{500, 2, 2}, {700, 4, 2}},
         {{0, 4, 4, 384, 1}, {500, 2, 4, 192, 2}, {700, 4, 4, 384, 3}}},
        {"a measure whose product passes 16 bits",
         960,
         {{0, 20, 2}},
         {{0, 4, 4, 3840, 1}, {0, 20, 4, 19200, 1}}},
    };
    // A measure is division * 4 * num / den ticks, so 20/4 at 960 passes through 76800. A repeated
    // signature adds no entry. A change inside a measure counts the full measures before it: 500 /
    // 384 is 1, so the 2/4 segment starts at measure 2, the number the cut measure already had,
    // and 200 / 192 puts the next one at measure 3.
    for (const Case& c : cases) {
        new_song(c.division);
        track1_with(c.sigs);
        meas_build();
        size_t i = 0;
        for (; i < c.entries.size(); ++i)
            EXPECT_EQ(entry(static_cast<int>(i)), c.entries[i]) << c.name << " " << i;
        // The loop has left i just past the expected entries, so a surplus entry fails here.
        EXPECT_EQ(meas_map[i].tick, 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(meas_map[i].meas, 0xFFFF) << c.name;
    }
}

// The next time the position shown moves is the first whose measure or beat differs, through
// signature changes on and between measure lines and beats that do not fill a measure.
TEST_F(Measure, NextBeatIsWhereThePositionFirstMoves) {
    struct Case {
        uint16_t division;
        std::vector<Sig> sigs;
    } cases[] = {
        {48, {}},
        {96, {{500, 2, 2}, {700, 4, 2}}}, // changes inside a measure
        {12, {{0, 5, 3}}},                // 5/8: 6-tick beats
        {10, {{0, 3, 3}}},                // a beat of 40/8 = 5 ticks
    };
    for (const Case& c : cases) {
        new_song(c.division);
        track1_with(c.sigs);
        meas_build();
        for (uint32_t t = 0; t < 1200; ++t) {
            // The signature changes are the hard part. At 500 the beat falls from 2 back to 1, so
            // the step after 480 is 500 and not 576. At 700 the position is measure 3, beat 1,
            // just as it was from 692 on, so the step after 692 is 796.
            uint32_t next = meas_next_beat(t);
            ASSERT_GT(next, t);
            auto moved = [&](uint32_t u) { return std::get<0>(pos(u)) != std::get<0>(pos(t)) ||
                                                  std::get<1>(pos(u)) != std::get<1>(pos(t)); };
            EXPECT_TRUE(moved(next)) << c.division << " " << t;
            for (uint32_t u = t + 1; u < next; ++u)
                ASSERT_FALSE(moved(u)) << c.division << " " << t << " " << u;
        }
    }
}

TEST_F(Measure, PositionsOfTimes) {
    track1_with({}); // division 48
    meas_build();
    EXPECT_EQ(pos(0), (Pos{1, 1, 0}));
    // 191 / 48 is 3 with 47 left; beats count from 1 and ticks from 0.
    EXPECT_EQ(pos(191), (Pos{1, 4, 47}));
    EXPECT_EQ(pos(192), (Pos{2, 1, 0}));

    new_song(480);
    track1_with({{3840, 6, 3}});
    meas_build();
    // The 6/8 segment starts at measure 3. Its first 1440 ticks are one measure, and 240 more are
    // one eighth, which gives measure 4, beat 2.
    EXPECT_EQ(pos(3840 + 1440 + 240), (Pos{4, 2, 0}));
    EXPECT_EQ(pos(3839), (Pos{2, 4, 479}));
    MeasEntry e;
    meas_entry(0xFFFFFFFFu, &e);
    EXPECT_EQ(e.tick, 3840u) << "the terminator ends the search";

    // Divisions that real files use: 9/8 at 1920 and 5/4 at 3840 count their beats whole.
    new_song(1920);
    // 1920 * 4 * 9 is 69120, more than 16 bits hold, so the beats come out right only with wider
    // arithmetic.
    track1_with({{0, 9, 3}});
    meas_build();
    EXPECT_EQ(pos(8 * 960), (Pos{1, 9, 0}));
    EXPECT_EQ(pos(9 * 960), (Pos{2, 1, 0}));
    new_song(3840);
    track1_with({{0, 5, 2}, {5 * 3840, 4, 2}});
    meas_build();
    EXPECT_EQ(pos(4 * 3840 + 100), (Pos{1, 5, 100}));
    EXPECT_EQ(pos(5 * 3840), (Pos{2, 1, 0}));

    new_song(96);
    track1_with({{0, 3, 2}});
    meas_build();
    // Two entries share tick 0, the default 4/4 and the 3/4; the later one wins.
    meas_entry(0, &e);
    EXPECT_EQ(e.num, 3) << "the last entry at or before the time";
}

TEST_F(Measure, Keeps48ChangesAtMost) {
    std::vector<Sig> sigs;
    // Alternating 3/4 and 4/4 keeps each change different from the one before, so none is dropped
    // as a repeat. Changes 0 to 47 fill entries 1 to 48, which puts tick 47000 in entry 48 and the
    // terminator in entry 49.
    for (uint32_t i = 0; i < 60; ++i)
        sigs.push_back({i * 1000, static_cast<uint8_t>(i % 2 ? 4 : 3), 2});
    track1_with(sigs);
    meas_build();
    EXPECT_EQ(meas_map[48].tick, 47000u);
    EXPECT_EQ(meas_map[49].tick, 0xFFFFFFFFu);
    EXPECT_EQ(meas_map[49].meas, 0xFFFF);
    MeasEntry e;
    meas_entry(100000, &e);
    EXPECT_EQ(e.tick, 47000u);
}

// Signatures that cannot divide: the measure or the beat simply does not end.
TEST_F(Measure, UnconvertibleSignaturesNeverDivideByZero) {
    struct Case {
        const char* name;
        uint16_t division;
        std::vector<Sig> sigs;
        uint32_t time;
        Pos want;
    } cases[] = {
        {"division 0", 0, {}, 1000, {1, 1, 1000}},
        {"numerator 0: beats go on in one endless measure", 48, {{192, 0, 2}, {1000, 4, 2}}, 500, {2, 7, 20}},
        {"after a numerator-0 segment", 48, {{192, 0, 2}, {1000, 4, 2}}, 1000 + 192, {3, 1, 0}},
        {"exponent 16", 48, {{0, 4, 16}}, 777, {1, 1, 777}},
        {"product wraps below den", 16384, {{0, 1, 3}}, 5, {1, 1, 5}},
    };
    for (const Case& c : cases) {
        new_song(c.division);
        track1_with(c.sigs);
        meas_build();
        // With numerator 0 the beats still count: 500 - 192 is 308, six beats of 48 and 20 ticks,
        // hence beat 7. That segment adds no measures, so the one at 1000 starts at measure 2
        // again and a full 4/4 later is measure 3. Without a usable beat length the whole time
        // stays in the tick of beat 1.
        EXPECT_EQ(pos(c.time), c.want) << c.name;
    }
}

TEST_F(Measure, Track1WithoutABlockGivesTheDefaultMap) {
    set_track_count(1);
    meas_build();
    EXPECT_EQ(entry(0), (Entry{0, 4, 4, 192, 1}));
    EXPECT_EQ(meas_map[1].tick, 0xFFFFFFFFu);
    song_reset(); // no track at all
    meas_build();
    EXPECT_EQ(meas_map[1].meas, 0xFFFF);
}

TEST_F(Measure, EmptyMapBeforeAnySongIsSafe) {
    // Measure 0 marks the missing map, as built maps count from 1; the time comes back unchanged
    // as the tick.
    EXPECT_EQ(pos(1234), (Pos{0, 1, 1234}));
    EXPECT_EQ(meas_find_cell(3), 0);
}

TEST_F(Measure, WalksOverTheEditList) {
    // division 48: 192 ticks a measure
    track1_with({});
    meas_build();
    std::vector<Event> evs = {short_ev(0, 0xC0, 1), short_ev(100, 0x90, 60, 1), short_ev(200, 0xB0, 7, 1),
                              short_ev(300, 0xB0, 8, 1)};
    evs.push_back(long_ev(0, 0x2F, nullptr, 0));
    trkbuf_init();
    ASSERT_TRUE(produce_track(2, evs));
    ASSERT_EQ(ReadML(2), 0);
    std::vector<uint32_t> cells;
    Event ev{};
    el_unpack(el_head, &ev);
    for (uint16_t c = ev.next; c; c = ev.next)
        cells.push_back(c), el_unpack(c, &ev);
    ASSERT_EQ(cells.size(), 5u); // times 0, 100, 300, 600, 600

    // Sums the deltas up to and including the cell: 0 + 100 + 200.
    EXPECT_EQ(el_time_of(cells[2]), 300u);
    EXPECT_EQ(el_time_of(el_head), 0u);
    Event stray = short_ev(0, 0x90, 1, 1);
    uint32_t detached = el_insert(&stray);
    EXPECT_EQ(el_time_of(detached), 0u);

    EXPECT_EQ(el_find_time(0), cells[0]);
    // Finds the first cell at or after the time, so 101 gives the one at 300, and a time past the
    // last cell gives 0.
    EXPECT_EQ(el_find_time(101), cells[2]);
    EXPECT_EQ(el_find_time(601), 0);

    EXPECT_EQ(meas_find_cell(1), cells[0]);
    EXPECT_EQ(meas_find_cell(2), cells[2]); // measure 2 starts at 192
    EXPECT_EQ(meas_find_cell(4), cells[3]); // 600 is in measure 4
    // Measure 5 would start at 768, after the last cell at 600.
    EXPECT_EQ(meas_find_cell(5), 0);
}

} // namespace
