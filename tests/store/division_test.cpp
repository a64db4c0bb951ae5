#include <gtest/gtest.h>

#include "store/division.h"
#include "store/measure.h"
#include "store_fixture.h"

namespace {

using Division = StoreTest;

Bytes rescaled(const Bytes& b, uint16_t from, uint16_t to) {
    return trk_rescaled(b.data(), static_cast<uint32_t>(b.size()), from, to);
}

// Running status, a meta event, a SysEx and a delta of two bytes: at five times the division only
// the deltas change, and back at the first they are the bytes again.
TEST_F(Division, RescaleKeepsEveryByteButTheDeltas) {
    const Bytes track = {0x00, 0xFF, 0x03, 0x02, 'A', 'B', 0x00, 0x90, 0x3C, 0x40, 0x30, 0x3C, 0x00,
                         0x81, 0x00, 0xF0, 0x02, 0x41, 0xF7, 0x18, 0xC1, 0x05, 0x0C, 0x06, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes up = {0x00, 0xFF, 0x03, 0x02, 'A', 'B', 0x00, 0x90, 0x3C, 0x40, 0x81, 0x70, 0x3C, 0x00,
                      0x85, 0x00, 0xF0, 0x02, 0x41, 0xF7, 0x78, 0xC1, 0x05, 0x3C, 0x06, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(rescaled(track, 96, 480), up);
    EXPECT_EQ(rescaled(up, 480, 96), track);
}

struct RoundCase {
    uint16_t from, to;
    Bytes deltas, expected;
};

// Each event lands on its own time rounded to the nearest tick (halves up), so that rounding never
// adds up along the track.
TEST_F(Division, EveryEventGoesToTheNearestTickOfItsTime) {
    const std::vector<RoundCase> cases = {
        {480, 96, {2, 3, 3, 2}, {0, 1, 1, 0}}, // 2 5 8 10 -> 0.4 1 1.6 2 -> 0 1 2 2
        {96, 480, {1, 1}, {5, 5}},
        {120, 96, {5, 5, 5}, {4, 4, 4}},
        {96, 7, {7, 7}, {1, 0}}, // 7 14 -> 0.51 1.02
    };
    for (const RoundCase& c : cases) {
        Bytes track, want;
        for (uint8_t d : c.deltas)
            track.insert(track.end(), {d, 0xB0, 0x01, 0x00});
        for (uint8_t d : c.expected)
            want.insert(want.end(), {d, 0xB0, 0x01, 0x00});
        EXPECT_EQ(rescaled(track, c.from, c.to), want) << c.from << " to " << c.to;
    }
}

// What the track's end cuts off inside an event stays as it is.
TEST_F(Division, BytesCutOffStayAsTheyAre) {
    EXPECT_EQ(rescaled({0x10, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x01, 0x05, 'a'}, 96, 192),
              (Bytes{0x20, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x01, 0x05, 'a'}));
    EXPECT_EQ(rescaled({0x81}, 96, 192), Bytes{0x81});
    EXPECT_EQ(rescaled({0x10, 0x3C, 0x40}, 96, 192), (Bytes{0x10, 0x3C, 0x40})); // no status in force
}

// The song's division: every track at the new one, a track without data left without, the measure
// map built again; a division the store cannot hold changes nothing.
TEST_F(Division, SongDivisionRescalesEveryTrack) {
    new_song(96);
    set_track(1, {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
    set_track(3, {0x60, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    meas_build();
    ASSERT_EQ(song_set_division(480), DIVISION_DONE);
    EXPECT_EQ(song.division, 480);
    EXPECT_EQ(track_bytes(3), (Bytes{0x83, 0x60, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
    EXPECT_EQ(trkbuf_find(2), nullptr);
    MeasPos p{};
    meas_pos(480 * 3, &p);
    EXPECT_EQ(p.meas, 2); // 3/4: a measure of three quarters at the new division
    EXPECT_EQ(song_set_division(0), DIVISION_INVALID);
    EXPECT_EQ(song_set_division(DIVISION_MAX + 1), DIVISION_INVALID);

    // Deltas of one byte that take two at twice the division, filling the store: no room.
    Bytes full;
    while (full.size() + 4 + 2 * TRKBUF_HDR < trkbuf_free(trkbuf_terminal()) + track_bytes(3).size())
        full.insert(full.end(), {0x7F, 0xB0, 0x01, 0x00});
    set_track(3, full);
    EXPECT_EQ(song_set_division(960), DIVISION_NO_ROOM);
    EXPECT_EQ(song.division, 480);
    EXPECT_EQ(track_bytes(3), full);
}

} // namespace
