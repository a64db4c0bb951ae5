// Loading a single track into the song: its division taken over, or its times rescaled to the song's.
#include <gtest/gtest.h>

#include <cstring>

#include "smf_fixture.h"
#include "midibyte/midibyte.h"
#include "store/store.h"

namespace {

// One decoded event: absolute time, and its bytes without the delta (running status expanded, the
// length of a long event left out).
struct TimedEvent {
    uint64_t time;
    Bytes bytes;
    bool operator==(const TimedEvent&) const = default;
};

uint32_t vlq(const Bytes& b, size_t* i) {
    uint32_t v = 0;
    while (*i < b.size()) {
        uint8_t c = b[(*i)++];
        v = v << 7 | (c & 0x7Fu);
        if (!(c & 0x80)) break;
    }
    return v;
}

// Every event of a well-formed track, up to and with its end of track; long events of any length.
std::vector<TimedEvent> decode(const Bytes& b) {
    std::vector<TimedEvent> out;
    uint64_t time = 0;
    uint8_t run = 0;
    for (size_t i = 0; i < b.size();) {
        time += vlq(b, &i);
        uint8_t s = b[i];
        TimedEvent e{time, {}};
        if (s == 0xFF || s == 0xF0 || s == 0xF7) {
            e.bytes.push_back(b[i++]);
            if (s == 0xFF) e.bytes.push_back(b[i++]);
            uint32_t n = vlq(b, &i);
            e.bytes.insert(e.bytes.end(), b.begin() + i, b.begin() + i + n);
            i += n;
        } else {
            if (s & 0x80) run = b[i++];
            int n = midibyte_channel_data(run);
            e.bytes.push_back(run);
            e.bytes.insert(e.bytes.end(), b.begin() + i, b.begin() + i + n);
            i += n;
        }
        out.push_back(e);
        if (e.bytes.size() >= 2 && e.bytes[0] == 0xFF && e.bytes[1] == 0x2F) break;
    }
    return out;
}

Bytes vlq_bytes(uint32_t v) {
    Bytes out{static_cast<uint8_t>(v & 0x7F)};
    while ((v >>= 7) != 0)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

// A format-0 pattern whose events fall on and between the ticks of other divisions: notes with
// running status, a tempo and a name in the middle, a SysEx longer than the edit list holds.
struct Pattern {
    Bytes track;
    std::vector<TimedEvent> events;
};

Pattern pattern() {
    Bytes sysex(70000, 0x11);
    sysex.back() = 0xF7;
    struct {
        uint32_t time;
        Bytes bytes;
    } const plan[] = {
        {0, hex("FF 03 03 50 61 74")},  {0, hex("91 3C 64")},    {1, hex("3E 64")}, // running status
        {2, hex("81 3C 00")},           {3, hex("81 3E 00")},    {5, hex("FF 51 03 07 A1 20")},
        {239, cat({hex("F0"), sysex})}, {240, hex("C1 05")},     {479, hex("91 40 50")},
        {481, hex("81 40 00")},         {1199, hex("B1 07 64")}, {100001, hex("E1 00 40")},
        {100003, hex("FF 2F")},
    };
    Pattern p;
    uint32_t last = 0;
    for (const auto& e : plan) {
        Bytes head = vlq_bytes(e.time - last);
        p.track.insert(p.track.end(), head.begin(), head.end());
        last = e.time;
        Bytes body = e.bytes;
        if (body[0] == 0xFF) {
            Bytes len = vlq_bytes(static_cast<uint32_t>(body.size() - 2));
            body.insert(body.begin() + 2, len.begin(), len.end());
        } else if (body[0] == 0xF0) {
            Bytes len = vlq_bytes(static_cast<uint32_t>(body.size() - 1));
            body.insert(body.begin() + 1, len.begin(), len.end());
        }
        p.track.insert(p.track.end(), body.begin(), body.end());
        TimedEvent t{e.time, e.bytes};
        if (t.bytes[0] < 0x80) t.bytes.insert(t.bytes.begin(), 0x91); // running status of the notes
        p.events.push_back(t);
    }
    return p;
}

// Song tracks the load must leave alone.
const char* const CONDUCTOR = "00 FF 58 04 03 02 18 08 00 FF 51 03 07 A1 20 83 60 FF 2F 00";
const char* const PIANO = "00 C0 05 00 90 3C 40 60 3C 00 00 FF 2F 00";

class TrackLoad : public SmfTest {
  protected:
    // A song of division `division` whose tracks 1 and 3 hold data; track 2 is the one loaded into.
    void song_at(uint16_t division) {
        ASSERT_EQ(load(cat({mthd(1, 3, division), mtrk(CONDUCTOR), mtrk(PIANO), mtrk(PIANO)})), SMF_OK);
    }
    int load_track(const Bytes& file, uint16_t trk, uint16_t* from = nullptr) {
        return smf_load_track_mem(file.data(), static_cast<uint32_t>(file.size()), trk, 1, from);
    }
};

struct RescaleCase {
    uint16_t from, to;
};

class Rescale : public TrackLoad, public ::testing::WithParamInterface<RescaleCase> {};

// Every event lands at its time scaled and rounded to the nearest tick, in its order, with its bytes;
// the other tracks and the song's division stay.
TEST_P(Rescale, EveryEventAtItsNearestTick) {
    const auto [from, to] = GetParam();
    song_at(to);
    Pattern p = pattern();
    uint16_t file_division = 0;
    ASSERT_EQ(load_track(cat({mthd(0, 1, from), chunk("MTrk", p.track)}), 2, &file_division), SMF_OK);
    EXPECT_EQ(file_division, from);
    EXPECT_EQ(song.division, to);
    EXPECT_EQ(track_bytes(1), hex(CONDUCTOR));
    EXPECT_EQ(track_bytes(3), hex(PIANO));
    std::vector<TimedEvent> want = p.events;
    for (TimedEvent& e : want) {
        uint64_t scaled = (e.time * to + from / 2) / from;
        // Within half a tick of the exact time, so within one tick of where it belongs.
        EXPECT_LE(std::abs(static_cast<double>(scaled) - static_cast<double>(e.time) * to / from), 0.5);
        e.time = scaled;
    }
    EXPECT_EQ(decode(track_bytes(2)), want);
    EXPECT_EQ(trk_chan_get(2), 2);
}

INSTANTIATE_TEST_SUITE_P(Smf, Rescale,
                         ::testing::Values(RescaleCase{480, 96}, RescaleCase{96, 480}, RescaleCase{120, 96}),
                         [](const auto& info) {
                             return std::to_string(info.param.from) + "_to_" + std::to_string(info.param.to);
                         });

// With no other track holding data, the song takes the file's division and the file's bytes.
TEST_F(TrackLoad, IntoASongWithoutOtherDataTheDivisionIsTakenOver) {
    Pattern p = pattern();
    Bytes file = cat({mthd(0, 1, 480), chunk("MTrk", p.track)});
    ASSERT_EQ(load(cat({mthd(1, 1, 96), mtrk(PIANO)})), SMF_OK);
    ASSERT_EQ(load_track(file, 1), SMF_OK); // the only track is the one replaced
    EXPECT_EQ(song.division, 480);
    EXPECT_EQ(track_bytes(1), p.track);

    ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(PIANO), mtrk(PIANO)})), SMF_OK);
    trkbuf_delete(2); // a track without data, as TRACK LOAD opens it
    ASSERT_EQ(load_track(file, 2), SMF_OK);
    EXPECT_EQ(song.division, 96); // track 1 holds data
    ASSERT_EQ(load_track(file, 1), SMF_OK);
    EXPECT_EQ(song.division, 96); // so does track 2 now
}

// The track of a RIFF MIDI file loads as the file inside it would; the song is not marked as the
// RIFF file's.
TEST_F(TrackLoad, RiffMidiFileLoadsItsTrack) {
    song_at(96);
    ASSERT_EQ(load_track(rmid(cat({mthd(0, 1, 96), mtrk(PIANO)})), 2), SMF_OK);
    EXPECT_EQ(track_bytes(2), hex(PIANO));
    EXPECT_EQ(smf_from_riff(), 0);
}

// A chunk that ends inside an event, or without an end of track, ends where the track reader would end
// it: an end of track at the last whole event's time.
TEST_F(TrackLoad, RescaledTrackEndsWhereItsBytesEnd) {
    song_at(96);
    struct {
        const char* events;
        uint64_t end;
    } const cases[] = {
        {"00 90 3C 40 83 60 80 3C 00", 96},    // no end of track
        {"00 90 3C 40 83 60 80 3C", 0},        // cut in a message
        {"00 90 3C 40 83 60 FF 01 05 41", 0},  // cut in a meta event
        {"00 90 3C 40 83 60 80 3C 00 87", 96}, // cut in a delta
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load_track(cat({mthd(0, 1, 480), mtrk(c.events)}), 2), SMF_OK) << c.events;
        std::vector<TimedEvent> got = decode(track_bytes(2));
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), (TimedEvent{c.end, hex("FF 2F")})) << c.events;
        EXPECT_EQ(got.front(), (TimedEvent{0, hex("90 3C 40")})) << c.events;
    }
}

// Everything of the song a track load may change.
struct SongState {
    uint16_t format, ntrks, division;
    std::vector<Bytes> tracks;
    std::vector<uint16_t> channels;
    Bytes measures;
    uint32_t free;
    bool operator==(const SongState&) const = default;
};

SongState song_state() {
    SongState s{song.format, song.ntrks, song.division, {}, {}, {}, free_bytes};
    for (uint32_t t = 0; t <= song.ntrks + 1u; t++) {
        s.tracks.push_back(track_bytes(static_cast<uint16_t>(t))); // 0: no staging block is left behind
        s.channels.push_back(trk_chan_get(static_cast<uint16_t>(t)));
    }
    const uint8_t* m = reinterpret_cast<const uint8_t*>(meas_map);
    s.measures.assign(m, m + sizeof meas_map);
    return s;
}

struct TrackLoadCase {
    const char* name;
    Bytes file;
    int result;
    bool rescaled_only = false; // a copy of the chunk takes its bytes as they are
};

class TrackLoadBad : public TrackLoad, public ::testing::WithParamInterface<TrackLoadCase> {};

// A failed track load leaves the whole song as it was, the track loaded into included, also when the
// file's division differs and the failure comes after its header was read.
TEST_P(TrackLoadBad, LeavesTheSongAsItWas) {
    for (uint16_t division : {96, 48}) {
        if (division == 96 && GetParam().rescaled_only) continue;
        song_at(division);
        SongState before = song_state();
        EXPECT_EQ(load_track(GetParam().file, 2), GetParam().result) << division;
        EXPECT_EQ(song_state(), before) << division;
    }
}

const Bytes riff_f0 = rmid(cat({mthd(0, 1, 96), mtrk(PIANO)}));

INSTANTIATE_TEST_SUITE_P(
    Smf, TrackLoadBad,
    ::testing::Values(
        TrackLoadCase{"format1_of_no_tracks", cat({mthd(1, 0, 96), mtrk(PIANO)}), SMF_IRREGULAR},
        TrackLoadCase{"no_track", mthd(0, 1, 96), SMF_IRREGULAR},
        TrackLoadCase{"header_cut", hex("4D546864 00000006 0000 0001"), SMF_IRREGULAR},
        TrackLoadCase{"chunk_header_cut", cat({mthd(0, 1, 96), hex("4D54726B 0000")}), SMF_IRREGULAR},
        TrackLoadCase{"track_cut", cat({mthd(0, 1, 96), hex("4D54726B 00000010 00 FF")}), SMF_IRREGULAR},
        TrackLoadCase{"track_cut_in_sysex",
                      cat({mthd(0, 1, 96), hex("4D54726B 00010008 00 F0 83 FF 7F"), Bytes(600, 1)}),
                      SMF_IRREGULAR},
        // A meta type of 80h or more, which no track can hold as a meta event.
        TrackLoadCase{"meta_type_90", cat({mthd(0, 1, 96), mtrk("00 FF 90 00 00 FF 2F 00")}), SMF_IRREGULAR,
                      true},
        TrackLoadCase{"riff_cut", Bytes(riff_f0.begin(), riff_f0.end() - 4), SMF_IRREGULAR},
        TrackLoadCase{"riff_format1_of_no_tracks", rmid(cat({mthd(1, 0, 96), mtrk(PIANO)})), SMF_IRREGULAR},
        // No tick of division 0 can be mapped to another division.
        TrackLoadCase{"division_0", cat({mthd(0, 1, 0), mtrk(PIANO)}), SMF_IRREGULAR}),
    [](const auto& info) { return std::string(info.param.name); });

// The copied and the rescaled track fail alike when the store has no room for them.
TEST_F(TrackLoad, WithoutRoomLeavesTheSongAsItWas) {
    store_reset(100000); // an arena of about 58000 bytes
    Bytes events;
    for (int i = 0; i < 25000; i++)
        events.insert(events.end(), {0x01, 0x90, 0x3C, 0x40});
    Bytes file = cat({mthd(0, 1, 96), chunk("MTrk", cat({events, hex("00 FF 2F 00")}))});
    for (uint16_t division : {96, 48}) {
        song_at(division);
        SongState before = song_state();
        EXPECT_EQ(load_track(file, 2), SMF_NO_MEMORY) << division;
        EXPECT_EQ(song_state(), before) << division;
    }
}

} // namespace
