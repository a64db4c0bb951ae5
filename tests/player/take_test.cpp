// Recording a take in virtual time: the count-in and the click, and the times of what comes in read
// back as the song ticks the player heard.

#include <map>

#include "player/take.h"
#include "player/tempo.h"
#include "player_fixture.h"

namespace {

// A channel message of the wire, running status undone, with the byte that ended it.
struct WireMsg {
    uint8_t status, d1, d2;
    const WireByte* last;
};

// Parses the captured wire from byte *from on; real-time and system bytes are skipped.
std::vector<WireMsg> wire_messages(size_t* from) {
    static ChannelReader reader;
    if (*from == 0) reader = ChannelReader{};
    const WireByte* list = nullptr;
    const size_t n = wire_captured(&list);
    std::vector<WireMsg> out;
    for (; *from < n; ++*from)
        if (reader.feed(list[*from].b)) out.push_back({reader.status, reader.d1, reader.d2, &list[*from]});
    return out;
}

// The player of the take: plays every note of channel 1 back on channel 2 exactly as heard (the due
// time of the song's byte plus the wire's latency), a note in the count-in on its third and fourth
// clicks, a controller and a SysEx with one note, a note held to the end; ESC one measure after the
// song's last note.
struct Player {
    size_t parsed;
    int clicks;
    bool ended;
    uint32_t stop_at;
};
Player player;

uint64_t heard(const WireMsg& m) {
    return m.last->due_ns + midi_wire_latency_ns();
}

void play_along(uint32_t position) {
    for (const WireMsg& m : wire_messages(&player.parsed)) {
        if (m.status == TAKE_CLICK_STATUS && m.d2 != 0 && ++player.clicks >= 3 && player.clicks <= 4)
            take_put(heard(m), player.clicks == 3 ? 0x91 : 0x81, 50, 90, nullptr, 0);
        if (m.status == 0x90 && m.d2 != 0) {
            take_put(heard(m), 0x91, m.d1, m.d2, nullptr, 0);
            if (m.d1 == 0x45) {
                take_put(heard(m), 0xB1, 0x40, 0x7F, nullptr, 0);
                static const uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01};
                take_put(heard(m), MIDI_SYSEX, 0, 0, sysex, sizeof sysex);
            }
            if (m.d1 == 0x48) take_put(heard(m), 0x91, 0x30, 0x64, nullptr, 0); // held to the end
        }
        if (m.status == 0x80 || (m.status == 0x90 && m.d2 == 0)) take_put(heard(m), 0x81, m.d1, 0x40, nullptr, 0);
    }
    if (!player.ended && position >= player.stop_at) {
        player.ended = true;
        hl_key(KEY_ESC);
    }
}

struct SongNote {
    uint32_t tick;
    uint8_t key, vel;
};

class Take : public PlayFixture {
  protected:
    // Division 480, 4/4; 120 BPM, then 100 BPM from measure 3 (tick 3840) and 150.5 BPM from 6000.
    const std::vector<SongNote> notes = {{960, 0x3C, 40},  {1920, 0x3E, 100}, {2000, 0x40, 1},
                                         {2413, 0x41, 127}, {3839, 0x43, 64}, {3840, 0x45, 77},
                                         {4321, 0x47, 90},  {5999, 0x48, 33}, {6001, 0x4A, 55},
                                         {7000, 0x4C, 66}};
    static constexpr uint32_t LENGTH = 120;

    void SetUp() override {
        PlayFixture::SetUp();
        new_song(480);
        add_track(cat({{0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                       vlq(3840),
                       {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0},
                       vlq(6000 - 3840),
                       {0xFF, 0x51, 0x03, 0x06, 0x15, 0xE1}}));
        std::vector<uint8_t> t;
        std::map<uint32_t, std::vector<std::vector<uint8_t>>> at;
        for (const SongNote& n : notes) {
            at[n.tick].push_back({0x90, n.key, n.vel});
            at[n.tick + LENGTH].push_back({0x80, n.key, 0x40});
        }
        uint32_t now = 0;
        for (const auto& [tick, msgs] : at)
            for (const auto& m : msgs) {
                t = cat({t, vlq(tick - now), m});
                now = tick;
            }
        add_track(t);
        meas_build();
        player = {0, 0, false, 8000};
    }
};

TEST_F(Take, TempoMapTicksAndTimesRoundTrip) {
    tmap_build();
    EXPECT_EQ(0u, tmap_ns_at(0, 480));
    EXPECT_EQ(2000000000u, tmap_ns_at(1920, 480)); // a measure at 120 BPM
    EXPECT_EQ(uint64_t{5200000000}, tmap_ns_at(3840 + 960, 480)); // two beats at 100 BPM
    for (uint32_t tick : {0u, 1u, 479u, 3839u, 3840u, 3841u, 5999u, 6000u, 6001u, 9000u}) {
        EXPECT_EQ(tick, tmap_tick_at(tmap_ns_at(tick, 480), 480)) << tick;
        // Half a tick less than a tick's time is still nearer to it; more is nearer the one before.
        const uint64_t ns = tmap_ns_at(tick, 480);
        if (tick > 0) {
            EXPECT_EQ(tick - 1, tmap_tick_at(ns - tmap_ns_of(1, tmap_us_at(tick - 1), 480) * 6 / 10, 480));
        }
    }
    EXPECT_EQ(600000u, tmap_us_at(3840));
    EXPECT_EQ(500000u, tmap_us_at(3839));
    // Beyond 999 BPM the clock plays 999.
    EXPECT_EQ(tmap_ns_of(999, 1, 480), tmap_ns_of(999, 60000000 / 999 - 1, 480));
}

TEST_F(Take, CountInAndClickOnEveryBeatThenTheSongFromTheMeasure) {
    const uint64_t end = seq_play_take(1920, play_along, -1);
    ASSERT_GT(end, 0u);
    // The clicks as they went out, by clock tick, and the song's notes.
    std::vector<std::pair<uint32_t, uint8_t>> clicks;
    std::vector<std::pair<uint32_t, uint8_t>> song_ons;
    for (const TickMsg& m : tick_messages()) {
        if (m.d2 == 0 || m.d2 == EV_NO_DATA) continue;
        if (m.status == TAKE_CLICK_STATUS) clicks.push_back({m.tick, m.d2});
        if (m.status == 0x90) song_ons.push_back({m.tick, m.d1});
    }
    ASSERT_GE(clicks.size(), 4u + 13u);
    for (size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[0].first + 480 * i, clicks[i].first) << "click " << i;
        EXPECT_EQ(i % 4 == 0 ? TAKE_CLICK_ACCENT : TAKE_CLICK_BEAT, clicks[i].second) << "click " << i;
    }
    // Nothing of the song before the start sounds; the start's note goes with the fifth click.
    ASSERT_FALSE(song_ons.empty());
    EXPECT_EQ(0x3E, song_ons[0].second);
    EXPECT_EQ(clicks[4].first, song_ons[0].first);

    // What was played back is recorded at the song's own ticks, through both tempo changes.
    const size_t n = take_finish(end, 0);
    const TakeEvent* ev = take_events();
    std::vector<TakeEvent> got(ev, ev + n);
    size_t i = 0;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(1920u - 960, got[0].tick); // on the third beat of the count-in
    EXPECT_EQ(0x90, got[0].status);
    EXPECT_EQ(480u, got[0].gate);
    ++i;
    for (const SongNote& s : notes) {
        if (s.tick < 1920) continue;
        ASSERT_LT(i, got.size());
        EXPECT_EQ(s.tick, got[i].tick) << "key " << int(s.key);
        EXPECT_EQ(0x90, got[i].status);
        EXPECT_EQ(s.key, got[i].data1);
        EXPECT_EQ(s.vel, got[i].data2);
        EXPECT_EQ(LENGTH, got[i].gate) << "key " << int(s.key);
        ++i;
        if (s.key == 0x45) {
            ASSERT_LT(i + 1, got.size());
            EXPECT_EQ(s.tick, got[i].tick);
            EXPECT_EQ(0xB0, got[i].status);
            EXPECT_EQ(0x40, got[i].data1);
            EXPECT_EQ(s.tick, got[i + 1].tick);
            EXPECT_EQ(MIDI_SYSEX, got[i + 1].status);
            ASSERT_EQ(5, got[i + 1].length);
            EXPECT_EQ(0x7E, take_bytes()[got[i + 1].sysex]);
            EXPECT_EQ(MIDI_SYSEX_END, take_bytes()[got[i + 1].sysex + 4]);
            i += 2;
        }
        if (s.key == 0x48) {
            ASSERT_LT(i, got.size());
            EXPECT_EQ(0x30, got[i].data1);
            EXPECT_EQ(s.tick, got[i].tick);
            EXPECT_EQ(take_end_tick() - s.tick, got[i].gate) << "held to the end";
            EXPECT_NEAR(8000.0, take_end_tick(), 50.0);
            ++i;
        }
    }
    EXPECT_EQ(got.size(), i);
}

TEST_F(Take, EscDuringTheChaseRecordsNothing) {
    hl_key(KEY_ESC);
    const uint64_t end = seq_play_take(3840, nullptr, -1);
    EXPECT_EQ(0u, take_finish(end, 0));
}

} // namespace

namespace {

// C turns the click off in the middle of the take: no click after it, the song plays on.
void click_off_after_six(uint32_t position) {
    for (const WireMsg& m : wire_messages(&player.parsed))
        if (m.status == TAKE_CLICK_STATUS && m.d2 != 0 && ++player.clicks == 6) hl_key('C');
    if (!player.ended && position >= player.stop_at) {
        player.ended = true;
        hl_key(KEY_ESC);
    }
}

TEST_F(Take, CTurnsTheClickOff) {
    player.stop_at = 6000;
    seq_play_take(1920, click_off_after_six, -1);
    EXPECT_FALSE(take_click_on());
    uint32_t clicks = 0;
    uint32_t last_click = 0;
    uint32_t last_note = 0;
    for (const TickMsg& m : tick_messages()) {
        if (m.d2 == 0 || m.d2 == EV_NO_DATA) continue;
        if (m.status == TAKE_CLICK_STATUS) {
            ++clicks;
            last_click = m.tick;
        }
        if (m.status == 0x90) last_note = m.tick;
    }
    EXPECT_GE(clicks, 6u);
    EXPECT_LE(clicks, 7u); // the key is taken at the next look, within a beat
    EXPECT_GT(last_note, last_click + 480) << "the song goes on without the click";
}

} // namespace
