#include "player_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "screen/screen.h"
#include "smf/smf.h"

namespace {

using Seq = PlayFixture;

// Division 96 at 120 BPM: 43/32 tick per interrupt, a timing clock every 4 ticks.
TEST_F(Seq, ExactStreamOfTwoTracks) {
    add_track({0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', // title, never sent
               0x00, 0x90, 0x3C, 0x40,                     // tick 1
               0x04, 0x3C, 0x00,                           // running status, tick 5
               0x00, 0x91, 0x40, 0x50});                   // same tick
    add_track({0x00, 0x90, 0x3E, 0x40,                     // tick 1, after track 1's note
               0x04, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,         // tick 5: SysEx ends running status
               0x00, 0x90, 0x3E, 0x00,                     // status sent again
               0x01, 0xF7, 0x02, 0xF3, 0x01,               // tick 6: escaped bytes, no F7h of its own
               0x00, 0x81, 0x40, 0x00});
    seq_play_all();
    EXPECT_EQ("@0" + reset_bytes() + " FA" +                        // before the first interrupt
                  " @1 F8 90 3C 40 3E 40" +                         // running status across tracks
                  " @4 F8 90 3C 00 91 40 50 F0 7E 7F F7 90 3E 00" + // tick 5
                  " @5 F3 01 81 40 00" +                            // tick 6
                  " FC" + notes_off_bytes(),
              wire());
}

// Tracks due at one time go out in track order however they came to wait for it: before the play
// (track 3), from earlier passes in reverse order (2, then 1), and after a later time (74) took the
// same place in the table of recent times (5).
TEST_F(Seq, TracksDueTogetherGoInTrackOrderWhateverPassPutThemThere) {
    add_track({0x05, 0xC0, 0x01, 0x05, 0xC0, 0x11}); // ticks 5 and 10
    add_track({0x00, 0xC1, 0x02, 0x0A, 0xC1, 0x12}); // ticks 0 and 10
    add_track({0x0A, 0xC2, 0x13});                   // tick 10
    add_track({0x02, 0xC3, 0x04, 0x48, 0xC3, 0x14}); // ticks 2 and 74
    add_track({0x07, 0xC4, 0x05, 0x03, 0xC4, 0x15}); // ticks 7 and 10
    seq_play_all();
    const std::string w = wire();
    EXPECT_NE(w.find("C0 11 C1 12 C2 13 C4 15"), std::string::npos) << w;
    EXPECT_NE(w.find("C3 14"), std::string::npos) << w;
}

TEST_F(Seq, TimingClockRestartsStatusAndKeepsItsPhaseThroughTempoChanges) {
    add_track({0x00, 0x90, 0x3C, 0x40,                   // tick 1
               0x04, 0x90, 0x3C, 0x00,                   // tick 5, after F8h: status again
               0x02, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, // tick 7: 240 BPM, between two clocks
               0x04, 0x90, 0x3E, 0x40});                 // tick 11
    seq_play_all();
    std::vector<uint32_t> f8;
    for (const TickByte& tb : tick_log())
        if (tb.b == 0xF8) f8.push_back(tb.tick);
    ASSERT_GE(f8.size(), 3u);
    for (size_t i = 0; i < f8.size(); ++i)
        EXPECT_EQ(1 + 4 * i, f8[i]) << "every fourth tick from tick 1, the tempo event aside";
    EXPECT_EQ("F8 90 3C 40", at_tick(1));
    EXPECT_EQ("F8 90 3C 00", at_tick(5));
    EXPECT_EQ("", at_tick(7)); // tempo events are never sent
    EXPECT_EQ("F8", at_tick(9));
    EXPECT_EQ("90 3E 40", at_tick(11).substr(0, 8));
}

// The interrupt at which song time has reached position p (0-based) of a song with the given tempo
// map, from the song's own times: the events at 0 go out at tick 1, the others that much later.
struct TempoAt {
    uint32_t position; // ticks
    uint32_t us;       // microseconds per quarter from there on
};
double song_seconds(uint32_t p, uint16_t division, const std::vector<TempoAt>& map) {
    double s = 0, us = 500000; // 120 BPM until the first tempo event
    uint32_t at = 0;
    for (const TempoAt& t : map) {
        if (t.position >= p) break;
        s += (t.position - at) * us / division / 1e6;
        at = t.position;
        us = t.us;
    }
    return s + (p - at) * us / division / 1e6;
}

// Note-ons of songs at many divisions, integer and fractional tempos and tempo maps land on the
// interrupt their song time gives (within one), each is due at its exact song time, and the timing
// clock runs at 24 per quarter throughout, each clock due at its own time.
TEST_F(Seq, EveryNoteOnLandsOnTheInterruptOfItsSongTime) {
    struct Case {
        uint16_t division;
        std::vector<TempoAt> map; // positions in quarters
    } cases[] = {
        {1, {}},
        {2, {{0, 796813}}}, // 75.3 BPM
        {24, {{0, 500000}, {4, 461538}, {8, 1000000}, {12, 300000}}},
        {100, {{0, 796813}, {3, 600000}}},
        {480, {{0, 454545}, {5, 555555}, {9, 594059}, {10, 638297}, {11, 689655}}},
        {1920, {{0, 333333}, {6, 250000}}},
        {3840, {{0, 2000000}, {2, 461538}, {7, 400000}}},
    };
    constexpr double period = 16879.0 / 2457600.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.division);
        TearDown();
        SetUp();
        new_song(c.division);
        const uint32_t d = c.division;
        std::vector<TempoAt> map;
        for (const TempoAt& t : c.map)
            map.push_back({t.position * d, t.us});
        // A note-on at whole quarters and at a third of one after them, up to 16 quarters.
        std::vector<uint32_t> notes;
        for (uint32_t q : {0u, 1u, 2u, 3u, 5u, 8u, 11u, 13u, 16u}) {
            notes.push_back(q * d);
            if (d >= 3 && q < 16) notes.push_back(q * d + d / 3);
        }
        std::vector<uint8_t> bytes;
        uint32_t at = 0;
        size_t next_tempo = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            uint32_t p = notes[i];
            for (; next_tempo < map.size() && map[next_tempo].position <= p; ++next_tempo) {
                const TempoAt& t = map[next_tempo];
                bytes = cat({bytes, vlq(t.position - at),
                             {0xFF, 0x51, 0x03, static_cast<uint8_t>(t.us >> 16), static_cast<uint8_t>(t.us >> 8),
                              static_cast<uint8_t>(t.us)}});
                at = t.position;
            }
            // Channels 1 and 2 in turn, so that every note-on carries its status byte on the wire.
            bytes = cat({bytes, vlq(p - at), {static_cast<uint8_t>(0x90 | (i & 1)), 0x3C, 0x40}});
            at = p;
        }
        add_track(bytes);
        seq_play_all();

        const WireByte* list = nullptr;
        size_t n = wire_captured(&list);
        std::vector<const WireByte*> ons, clocks;
        for (size_t i = 0; i < n; ++i) {
            if ((list[i].b & 0xFE) == 0x90) ons.push_back(&list[i]);
            if (list[i].b == 0xF8) clocks.push_back(&list[i]);
        }
        ASSERT_EQ(notes.size(), ons.size());
        for (size_t i = 0; i < notes.size(); ++i) {
            double want = ons[0]->irq + song_seconds(notes[i], c.division, map) / period;
            EXPECT_NEAR(want, ons[i]->irq, 1.0) << "note at " << notes[i];
            // Each byte is due at its exact song time, whichever interrupt sent it.
            double due_s = static_cast<double>(ons[i]->due_ns - ons[0]->due_ns) / 1e9;
            EXPECT_NEAR(song_seconds(notes[i], c.division, map), due_s, 20e-6) << "note at " << notes[i];
            EXPECT_LE(ons[i]->due_ns, ons[i]->sent_ns);
        }
        // And so is each timing clock: the i-th at i/24 of a quarter.
        for (size_t i = 0; d % 24 == 0 && i < clocks.size(); ++i) {
            double due_s = static_cast<double>(clocks[i]->due_ns - clocks[0]->due_ns) / 1e9;
            EXPECT_NEAR(song_seconds(static_cast<uint32_t>(i * d / 24), c.division, map), due_s, 20e-6)
                << "clock " << i;
        }
        EXPECT_EQ(ons[0]->due_ns, clocks[0]->due_ns) << "the song starts with its first clock";
        // Timing clocks: by the tick of position q quarters, exactly 24 q + 1 have gone out.
        for (uint32_t q = 0; q <= 16; ++q) {
            uint32_t clocks = 0;
            for (const TickByte& tb : tick_log())
                clocks += tb.b == 0xF8 && tb.tick <= q * d + 1;
            EXPECT_EQ(24 * q + 1, clocks) << "quarter " << q;
        }
    }
}

TEST_F(Seq, EmptyAndDeletedTracksNeverEnterTheQueue) {
    add_track({});
    add_track({});
    trkbuf_delete(1);
    seq_play_all();
    EXPECT_EQ("@0" + reset_bytes() + " FA FC" + notes_off_bytes(), wire());
    EXPECT_EQ(0u, timer_irq_count());
}

TEST_F(Seq, SongWithoutTracksShowsNothing) {
    seq_play_all();
    EXPECT_EQ("", wire());
    EXPECT_EQ(' ', hl_char(2, 1) & 0xFF);
}

TEST_F(Seq, WithoutAnInterfaceThePlayStillRuns) {
    for (int16_t type : {0, 6}) {
        TearDown();
        SetUp();
        midi_open(1, type);
        add_track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
        seq_play_all();
        EXPECT_EQ("", wire()) << type;
        EXPECT_EQ(13u, timer_irq_count()) << type; // tick 17 at 43/32 tick per interrupt
        EXPECT_EQ("Meas:", hl_text(69, 2, 5));
    }
}

// The screen a play leaves behind shows what its last tick sent, and where it was.
TEST_F(Seq, TheLastTickShowsOnTheScreenLeftBehind) {
    add_track({0x00, 0xFF, 0x03, 0x01, 'T',                // the title
               0x00, 0xFF, 0x03, 0x01, 'N',                // the channel's name
               0x00, 0x90, 0x3C, 0x40,                     // tick 1
               0x60, 0xFF, 0x05, 0x04, 'l', 'a', 's', 't', // beat 2: a lyric
               0x00, 0xB0, 0x07, 0x21});                   // and a volume, the song's last events
    meas_build();
    seq_play_all();
    EXPECT_EQ("last", hl_text(56, 4, 4));
    EXPECT_EQ(" 33", hl_text(34, 4, 3));
    EXPECT_EQ("  1- 2", hl_text(74, 2, 6));
}

TEST_F(Seq, TrailingEndOfTrackDeltaAddsNoTime) {
    add_track({0x00, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00}, 0x7F);
    add_track({0x02, 0xC1, 0x05}, 0x60);
    // Track 2 ends at tick 3 but play runs until track 1's last event; then FCh at once.
    seq_play_all();
    EXPECT_EQ("C1 05", at_tick(3));
    EXPECT_EQ(9u, tick_of(0xFC));
    EXPECT_EQ(9u, tick_of(0x80));
}

// Gaps wider than a 16-bit delta are carried whole.
TEST_F(Seq, LongGapsAreExact) {
    for (uint32_t gap : {65535u, 65536u, 131071u, 131072u, 200001u}) {
        TearDown();
        SetUp();
        add_track(cat({{0x00, 0x90, 0x3C, 0x40}, vlq(gap), {0x80, 0x3C, 0x00}}));
        add_track(cat({vlq(gap / 2), {0xC1, 0x07}}));
        seq_play_all();
        EXPECT_EQ(1u, tick_of(0x90)) << gap;
        EXPECT_EQ(gap / 2 + 1, tick_of(0xC1)) << gap;
        EXPECT_EQ(gap + 1, tick_of(0x80)) << gap;
        std::string w = wire();
        EXPECT_EQ(" 80 3C 00 FC" + notes_off_bytes(), w.substr(w.size() - notes_off_bytes().size() - 12));
    }
}

// One controller per tick at division 480: about 7 events per interrupt, far more than the queue
// holds. Every event still goes out at its own tick.
TEST_F(Seq, DenseStreamPlaysInTime) {
    new_song(480);
    // Event i (at time i, so tick i + 1) carries the value 40h + (i mod 64).
    auto value_of = [](uint32_t i) { return static_cast<uint8_t>(0x40 | (i & 0x3F)); };
    std::vector<uint8_t> bytes{0x00, 0xB0, 0x01, value_of(0)};
    const uint32_t events = 4000;
    for (uint32_t i = 1; i < events; ++i)
        bytes.insert(bytes.end(), {0x01, 0x01, value_of(i)});
    add_track(bytes);
    seq_play_all();
    uint32_t n = 0, late = 0;
    const auto& log = tick_log();
    for (size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i].b != 0x01) continue;
        if (log[i].tick == 0 || log[i + 1].b != value_of(log[i].tick - 1)) ++late;
        ++n;
    }
    EXPECT_EQ(events, n);
    EXPECT_EQ(0u, late);
    // 6.593 ticks per interrupt: the last tick needs ceil(4000 * 2^32 / step) interrupts.
    const uint64_t step = 28318262886;
    EXPECT_EQ((events * CLK_TICK + step - 1) / step, timer_irq_count());
}

// More events at tick 0 than the queue holds: the clock starts once the first pass fills the queue,
// Start goes out once, and every event follows it.
TEST_F(Seq, FirstPassLargerThanTheQueuePlays) {
    for (bool range : {false, true}) {
        TearDown();
        SetUp();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 520; ++i)
            bytes.insert(bytes.end(), {0x00, 0xB0, 0x07, static_cast<uint8_t>(0x40 | (i & 0x3F))});
        bytes.insert(bytes.end(), {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
        add_track(bytes);
        if (range)
            seq_play_range(0, 0, SEQ_ENDED, nullptr);
        else
            seq_play_all();
        int starts = 0, controllers = 0;
        for (const TickByte& tb : tick_log()) {
            starts += tb.b == 0xFA;
            controllers += tb.b == 0x07;
        }
        EXPECT_EQ(1, starts) << range;
        EXPECT_EQ(520, controllers) << range;
        EXPECT_NE(UINT32_MAX, tick_of(0x80)) << range;
        EXPECT_LT(tick_of(0xFA), tick_of(0x07)) << range;
    }
}

TEST_F(Seq, ZeroTempoPlays) {
    add_track({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00});
    seq_play_all();
    EXPECT_EQ(97u, tick_of(0x80));
    // From tick 1 on at 999 BPM (361/32 tick per interrupt): tick 97 in interrupt 10, not 73.
    EXPECT_EQ(10u, timer_irq_count());
}

TEST_F(Seq, ShortTempoEventIsIgnored) {
    add_track({0x00, 0xFF, 0x51, 0x01, 0x10, 0x60, 0x90, 0x3C, 0x40});
    seq_play_all();
    EXPECT_EQ(97u, tick_of(0x90));
    EXPECT_EQ(74u, timer_irq_count()); // still 120 BPM: ceil(97 * 2^32 / 5663652577)
}

TEST_F(Seq, StopKeysEndPlayWithEveryNoteReleased) {
    for (uint16_t key : {KEY_ESC, KEY_SPACE}) {
        TearDown();
        SetUp();
        std::vector<uint8_t> bytes{0x00, 0x90, 0x3C, 0x40};
        for (int i = 0; i < 2000; ++i)
            bytes.insert(bytes.end(), {0x01, 0xB0, 0x07, 0x40});
        add_track(bytes);
        // The producer takes one key per poll; ESC comes after a few hundred polls in the queue wait.
        for (int i = 0; i < 700; ++i)
            hl_key(KEY_LEFT);
        hl_key(key);
        seq_play_all();
        std::string w = wire();
        ASSERT_GE(w.size(), notes_off_bytes().size());
        EXPECT_EQ(" FC" + notes_off_bytes(), w.substr(w.size() - notes_off_bytes().size() - 3)) << key;
        EXPECT_EQ(1u, tick_of(0x90)) << key;
        EXPECT_GT(tick_of(0xFC), 1u) << key;    // stopped while the note sounded...
        EXPECT_LT(tick_of(0xFC), 2000u) << key; // ...long before the end
        EXPECT_EQ(0, hl_keys_left());
        EXPECT_FALSE(seq_queue_busy());
        // Stop and the notes off go at once, not after the wire's latency: nothing scheduled before
        // them sounds after them.
        const WireByte* list = nullptr;
        size_t n = wire_captured(&list);
        size_t stop = n - notes_off_bytes().size() / 3 - 1;
        ASSERT_EQ(0xFC, list[stop].b);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(i >= stop, list[i].at_once == 1) << i;
    }
}

// A play that runs to its end leaves its last notes to sound at their time: its Stop and notes off
// come behind them with the wire's latency, as every byte does.
TEST_F(Seq, PlayToTheEndKeepsItsLastNotes) {
    add_track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00});
    seq_play_all();
    const WireByte* list = nullptr;
    size_t n = wire_captured(&list);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(0, list[i].at_once) << i;
}

TEST_F(Seq, StopWorksAtTheSlowestTempoWithAFullQueue) {
    // 3.6 BPM at division 1 from the first tick on: the next tick comes 2443 interrupts later, so
    // the queue stays full.
    new_song(1);
    std::vector<uint8_t> bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 1000; ++i)
        bytes.insert(bytes.end(), {0x01, 0xB0, 0x07, 0x40});
    add_track(bytes);
    for (int i = 0; i < 600; ++i)
        hl_key(KEY_LEFT); // the queue is full after about 510 passes
    hl_key(KEY_ESC);
    seq_play_all();
    EXPECT_EQ(0, hl_keys_left());
    std::string w = wire();
    EXPECT_EQ(" FC" + notes_off_bytes(), w.substr(w.size() - notes_off_bytes().size() - 3));
    EXPECT_GE(1u, tick_of(0xFC)); // no further tick came after the tempo event
}

TEST_F(Seq, OtherKeysDoNotStopPlayAll) {
    add_track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
    hl_keys({'a', KEY_RIGHT, KEY_ROLLUP});
    seq_play_all();
    EXPECT_EQ(17u, tick_of(0x80));
    std::string start = at_tick(0); // the value key sends channel 1's volume at once
    EXPECT_EQ("FA B0 07 65", start.substr(start.size() - 11));
}

TEST_F(Seq, HomeAndEndAreDroppedWithoutSendingTheValue) {
    add_track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
    hl_keys({KEY_RIGHT, KEY_HOME, KEY_END});
    seq_play_all();
    EXPECT_EQ(17u, tick_of(0x80));
    EXPECT_EQ(0, hl_keys_left());
    EXPECT_EQ(std::string::npos, wire().find("B0 07")); // RIGHT onto VOL, then nothing sent
}

// The clock's reset at the prepare takes the player's own state back with it.
TEST_F(Seq, PrepareResetsTheLiveValuesAndTheSavedOffset) {
    add_track({0x00, 0x90, 0x3C, 0x40});
    PscrLive live = pscr_live(3);
    live.level = 90;
    pscr_set_live(3, live);
    pscr_set_mute(2, 1);
    live = pscr_live(0);
    live.vol = 7;
    pscr_set_live(0, live);
    seq_set_grph_state({0, 5});
    seq_prepare();
    EXPECT_EQ(pscr_live(3).level, 0);
    EXPECT_EQ(pscr_muted(2), 0);
    EXPECT_EQ(pscr_live(0).vol, 100);
    EXPECT_EQ(seq_grph_state().saved_offset, 0);
}

TEST_F(Seq, MutedChannelDropsNoteOnsAndKeepsNoteOffs) {
    add_track({0x00, 0x90, 0x3C, 0x40,   // muted
               0x00, 0x91, 0x3C, 0x40,   // channel 2 plays
               0x04, 0x90, 0x3C, 0x00,   // note-on with velocity 0 is a note-off: sent
               0x00, 0x80, 0x3E, 0x00}); // note-off: sent
    hl_key(KEY_RETURN);                  // the cursor starts on channel 1's mute column
    seq_play_all();
    EXPECT_EQ("F8 91 3C 40", at_tick(1));
    EXPECT_EQ("F8 90 3C 00 80 3E 00 FC", at_tick(5).substr(0, 23));
    EXPECT_EQ('*', hl_char(3, 4) & 0xFF);
}

TEST_F(Seq, GrphPlaysTwoHundredFasterAndRestoresTheOffset) {
    add_track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
    clk_set_offset(0);
    hl_grph(1);
    seq_play_all();
    EXPECT_EQ(1, seq_grph_state().grph);
    EXPECT_EQ("+200 GRPH", hl_text(12, 21, 9)); // beside the tempo
    // 320 BPM at division 96 (115/32 tick per interrupt): tick 17 in interrupt 5, not 13.
    EXPECT_EQ(5u, timer_irq_count());

    TearDown();
    SetUp(); // released: back to the offset saved at the reset (0)
    seq_set_grph_state({1, 0});
    add_track({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00});
    hl_grph(0);
    seq_play_all();
    EXPECT_EQ(0, seq_grph_state().grph);
    EXPECT_EQ("   0     ", hl_text(12, 21, 9));
    EXPECT_EQ(13u, timer_irq_count());
}

// Range play: two tracks, division 96 (pauses of 16 ticks).
class Range : public PlayFixture {
  protected:
    void SetUp() override {
        PlayFixture::SetUp();
        add_track({0x00, 0xC0, 0x05,             // 0
                   0x00, 0xB0, 0x07, 0x64,       // 0
                   0x10, 0x90, 0x3C, 0x40,       // 16: before the start, never sounds
                   0x10, 0x80, 0x3C, 0x00,       // 32
                   0x00, 0xF0, 0x02, 0x41, 0xF7, // 32: a pause of 16 ticks before it
                   0x20, 0x90, 0x3E, 0x40,       // 64
                   0x10, 0x80, 0x3E, 0x00});     // 80
        add_track({0x30, 0x91, 0x40, 0x40,       // 48
                   0x20, 0x81, 0x40, 0x00,       // 80
                   0x00, 0xB1, 0x0A, 0x20});     // 80
    }
};

TEST_F(Range, FromTheStartPlaysInTimeWithoutChase) {
    seq_play_range(0, 0, SEQ_ENDED, nullptr);
    EXPECT_EQ("F8 C0 05 B0 07 64", at_tick(1));
    EXPECT_EQ("90 3C 40", at_tick(17).substr(3));
    EXPECT_EQ("F8 80 3C 00 F0 41 F7", at_tick(33));
    EXPECT_EQ("F8 91 40 40", at_tick(49));
    EXPECT_EQ("F8 90 3E 40", at_tick(65));
    EXPECT_EQ("F8 80 3E 00 81 40 00 B1 0A 20 FC", at_tick(81).substr(0, 32));
}

TEST_F(Range, LaterStartChasesEarlierEventsThenPlaysFromTheStart) {
    seq_play_range(0, 64, SEQ_ENDED, nullptr);
    // Everything before tick 64 except note-ons in one burst; the SysEx after a pause of 16 ticks.
    EXPECT_EQ("F8 C0 05 B0 07 64 80 3C 00", at_tick(1));
    // The event at 64 follows at once: the 16 ticks since track 2's note at 48 lie before the start.
    EXPECT_EQ("F0 41 F7 90 3E 40", at_tick(17).substr(3));
    EXPECT_EQ("F8 80 3E 00 81 40 00 B1 0A 20", at_tick(33).substr(0, 29));
    EXPECT_NEAR(33.0, tick_of(0xFC), 1.0); // in the interrupt that sent the last events
    EXPECT_EQ(UINT32_MAX, tick_of(0x91)); // track 2's note-on at 48 was before the start
}

// A play from a later 16th note tells clock followers where it starts (Song Position Pointer in 16ths,
// then Continue); from the beginning, or from between two 16ths, it sends Start.
TEST_F(Range, StartPastTheBeginningOnASixteenthTellsItsPosition) {
    const struct {
        uint32_t start;
        const char* start_bytes;
    } cases[] = {{0, "FA"}, {48, "F2 02 00 FB"}, {64, "FA"}, {24 * 200, "F2 48 01 FB"}, {24 * 20000, "F2 7F 7F FB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        TearDown();
        SetUp();
        seq_play_range(0, c.start, SEQ_ENDED, nullptr);
        const std::string first = at_tick(0);
        EXPECT_EQ(first.substr(first.size() - std::strlen(c.start_bytes)), c.start_bytes);
        EXPECT_EQ(first.find("FA"), c.start_bytes[1] == 'A' ? first.size() - 2 : std::string::npos);
    }
}

TEST_F(PlayFixture, StartAfterALongRestWaitsOnlyFromTheStart) {
    // A note, nine silent measures, the measure asked for from tick 3840 (its first note at 3936).
    add_track(cat({{0x00, 0x90, 0x3C, 0x40}, vlq(96), {0x80, 0x3C, 0x00}, vlq(3936 - 96), {0x90, 0x3E, 0x40},
                   vlq(96), {0x80, 0x3E, 0x00}}));
    seq_play_range(1, 3840, SEQ_ENDED, nullptr);
    EXPECT_EQ(1u + 96, tick_of(0x90)); // 96 ticks after the chased note-off, not 3840
    EXPECT_EQ(1u + 96 + 96, tick_of(0x80, 1));
}

TEST_F(Range, EventAtTheEndPlaysAndTheNextPassStops) {
    seq_play_range(0, 0, 48, nullptr);
    EXPECT_EQ("F8 91 40 40", at_tick(49).substr(0, 11));
    EXPECT_NEAR(49.0, tick_of(0xFC), 1.0);
    EXPECT_EQ(UINT32_MAX, tick_of(0x90, 1)); // the note-on at 64 never plays
}

TEST_F(Range, OneTrackSendsOnlyItsNoteOns) {
    seq_play_range(2, 0, SEQ_ENDED, nullptr);
    EXPECT_EQ(UINT32_MAX, tick_of(0x90));       // track 1's notes are silent...
    EXPECT_EQ("F8 C0 05 B0 07 64", at_tick(1)); // ...but its other events play
    EXPECT_EQ(33u, tick_of(0x80));
    EXPECT_EQ(49u, tick_of(0x91));
}

TEST_F(Range, AnyKeyStopsAndTheMessageWindowCloses) {
    std::string before = hl_row(5);
    hl_key('a');
    seq_play_range(1, 0, SEQ_ENDED, nullptr);
    std::string w = wire();
    EXPECT_EQ(" FA FC" + notes_off_bytes(), w.substr(w.size() - notes_off_bytes().size() - 6));
    EXPECT_EQ(before, hl_row(5));
}

TEST_F(PlayFixture, ChasePausesBeforeEverySeventyFirstEvent) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 150; ++i)
        bytes.insert(bytes.end(), {0x00, 0xB0, 0x07, static_cast<uint8_t>(i & 0x7F)});
    bytes.insert(bytes.end(), {0x60, 0x90, 0x3C, 0x40}); // 96
    add_track(bytes);
    seq_play_range(0, 96, SEQ_ENDED, nullptr);
    // Events 1-70 at tick 1, 71-141 after 16 ticks, 142-150 after 16 more; the note at the start
    // follows them at once.
    auto value_tick = [](uint8_t v, int nth) {
        int seen = 0;
        for (size_t i = 1; i < tick_log().size(); ++i)
            if (tick_log()[i - 1].b == 0x07 && tick_log()[i].b == v && seen++ == nth)
                return tick_log()[i].tick;
        return UINT32_MAX;
    };
    EXPECT_EQ(1u, value_tick(0, 0));
    EXPECT_EQ(1u, value_tick(69, 0));  // event 70
    EXPECT_EQ(17u, value_tick(70, 0)); // event 71
    EXPECT_EQ(17u, value_tick(12, 1)); // event 141
    EXPECT_EQ(33u, value_tick(13, 1)); // event 142
    EXPECT_EQ(33u, value_tick(21, 1)); // event 150
    EXPECT_EQ(33u, tick_of(0x90));
}

} // namespace

namespace {

// The captured wire as whole messages, status bytes written out and the timing clock left out, and
// whether every channel message used running status exactly as the interface sends it: its status
// byte is left out when, and only when, it repeats the last status with no single byte in between.
struct Messages {
    std::vector<std::vector<uint8_t>> list;
    bool status_as_sent = true;
};
Messages captured_messages() {
    const WireByte* w = nullptr;
    size_t n = wire_captured(&w);
    Messages m;
    uint8_t running = 0;
    for (size_t i = 0; i < n;) {
        uint8_t b = w[i].b;
        if (b == MIDI_CLOCK) {
            running = 0;
            ++i;
            continue;
        }
        std::vector<uint8_t> msg;
        if (b >= MIDI_SYSEX) { // a SysEx runs to its F7h; Start, Stop and the like are one byte
            running = 0;
            msg.push_back(w[i++].b);
            if (b == MIDI_SYSEX)
                while (i < n && msg.back() != MIDI_SYSEX_END)
                    msg.push_back(w[i++].b);
        } else {
            if (b & 0x80) {
                if (b == running) m.status_as_sent = false; // sent again although it was running
                running = b;
                ++i;
            } else if (!running) {
                m.status_as_sent = false; // a data byte with no status in force
            }
            msg.push_back(running);
            size_t data = (running & 0xE0) == 0xC0 ? 1 : 2; // Cn and Dn have one data byte
            for (size_t k = 0; k < data && i < n && w[i].b < 0x80; ++k)
                msg.push_back(w[i++].b);
        }
        m.list.push_back(msg);
    }
    return m;
}

// The same song in real time, with the timer thread: the same messages go out. Where the timing clocks
// fall among them depends on how well the machine let the foreground keep the queue filled (an event
// queued after its tick goes out at the next one, behind that tick's timing clock), and with it which
// status bytes running status leaves out: the messages and the running status rule are compared, not
// the timing.
TEST_F(Seq, RealTimePlaySendsTheSameBytes) {
    new_song(480);
    std::vector<uint8_t> bytes{0x00, 0xFF, 0x51, 0x03, 0x00, 0xEA, 0x60, // 1000 BPM: the clock's fastest
                               0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x02, 0x41, 0xF7};
    for (int i = 0; i < 1500; ++i)
        bytes.insert(bytes.end(), {0x01, 0xB1, 0x01, static_cast<uint8_t>(i & 0x7F)});
    bytes.insert(bytes.end(), {0x10, 0x80, 0x3C, 0x00});
    add_track(bytes);
    seq_play_all();
    Messages in_virtual_time = captured_messages();
    ASSERT_TRUE(in_virtual_time.status_as_sent);
    // Resets, Start, the note, the SysEx, the controllers, the note-off, Stop, hold off and notes off.
    ASSERT_EQ(16u + 1 + 1 + 1 + 1500 + 1 + 1 + 32, in_virtual_time.list.size());

    timer_virtual(false);
    wire_capture_clear();
    seq_play_all();
    Messages in_real_time = captured_messages();
    EXPECT_TRUE(in_real_time.status_as_sent);
    EXPECT_EQ(in_virtual_time.list, in_real_time.list);
    EXPECT_FALSE(seq_queue_busy());
}

// In real time, with the timer asleep through the quiet interrupts, each byte is still due at its own
// song time: chords of 8 notes every 8th at division 480, all queued by the first passes.
TEST_F(Seq, RealTimePlayKeepsEveryDueTime) {
    new_song(480);
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 20; ++k) {
        for (int n = 0; n < 8; ++n)
            bytes = cat({bytes, n == 0 && k ? vlq(120) : std::vector<uint8_t>{0}, {0x90, static_cast<uint8_t>(48 + 3 * n), 0x40}});
        for (int n = 0; n < 8; ++n)
            bytes = cat({bytes, n == 0 ? vlq(120) : std::vector<uint8_t>{0}, {0x80, static_cast<uint8_t>(48 + 3 * n), 0x00}});
    }
    add_track(bytes);
    timer_virtual(false);
    seq_play_all();
    const WireByte* list = nullptr;
    size_t n = wire_captured(&list);
    std::vector<uint64_t> ons; // the due time of each note-on's key byte (running status)
    uint8_t status = 0;
    bool second = false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = list[i].b;
        if (b >= 0xF8) continue;
        if (b >= 0x80) {
            status = b < 0xF0 ? b : 0;
            second = false;
        } else if (status == 0x90 && !(second = !second)) {
            ons.push_back(list[i - 1].due_ns);
        }
    }
    ASSERT_EQ(160u, ons.size());
    for (size_t i = 0; i < ons.size(); ++i) // 120 BPM: an 8th is 250 ms
        EXPECT_NEAR(static_cast<double>(i / 8) * 0.25, static_cast<double>(ons[i] - ons[0]) / 1e9, 20e-6) << i;
}

// Ticks that pass while nothing is queued (a producer late for the clock) count for the entries put
// after: each goes out at the tick of its song time, or at once when that has passed.
TEST_F(PlayFixture, TicksPassedWithNothingQueuedCountForTheNextEntries) {
    struct Case {
        uint32_t unqueued;       // ticks that passed before the entries came
        std::vector<uint16_t> deltas;
        std::vector<uint32_t> sent; // the tick (from the first unqueued one) each entry goes out in
    };
    const Case cases[] = {
        {0, {3, 2}, {4, 6}},     // as without the wait: an entry of delta d goes out d ticks on
        {5, {8, 2}, {9, 11}},    // in time: the five ticks count
        {5, {3, 2, 0}, {6, 6, 6}}, // overdue: both at once, at the first tick after they came
        {5, {3, 4}, {6, 8}},     // the first late, the second in time again
    };
    for (const Case& c : cases) {
        seq_flush();
        uint32_t tick = 0;
        for (; tick < c.unqueued; ++tick)
            seq_dispatch();
        for (size_t i = 0; i < c.deltas.size(); ++i)
            seq_queue_put({c.deltas[i], 0x90, static_cast<uint8_t>(60 + i), 0x40, 1, nullptr});
        // The timer is told the same: the tick that sends the head, from now on.
        EXPECT_EQ(c.sent[0], tick + seq_clock_client.quiet_ticks()) << c.unqueued;
        std::vector<uint32_t> sent;
        wire_capture_clear();
        while (seq_queue_busy() && tick < 100) {
            ++tick;
            seq_dispatch();
            const WireByte* list = nullptr;
            size_t n = wire_captured(&list);
            for (size_t i = 0; i < n; ++i)
                if (list[i].b == 0x40) sent.push_back(tick); // each entry's velocity
            wire_capture_clear();
        }
        EXPECT_EQ(c.sent, sent) << c.unqueued;
    }
}

// A producer held back until the clock has passed its entries' ticks: they go out late, yet each is
// due at its own tick's time, as when it was queued in time; the one it queued in time as well.
TEST_F(PlayFixture, EntriesQueuedAfterTheirTickKeepTheirOwnDueTime) {
    // Due times of the note-ons' key bytes (even, the velocity odd) after the Start's, with the producer `held` interrupts late.
    auto play = [](uint32_t held) {
        clk_set_acc(0);
        wire_capture_clear();
        clk_set_client(&seq_clock_client);
        clk_timer(1);
        clk_set_division(96);
        clk_set_tempo(120); // 192 ticks a second: about 1.3 a period
        clk_start_at(0, 96);
        for (uint32_t i = 0; i < held; ++i)
            timer_fire();
        for (const SeqEntry& e : {SeqEntry{12, 0x90, 60, 0x41, 1, nullptr}, SeqEntry{0, 0x90, 62, 0x41, 1, nullptr},
                                  SeqEntry{20, 0x90, 64, 0x41, 1, nullptr}, SeqEntry{40, 0x90, 66, 0x41, 1, nullptr}})
            seq_queue_put(e);
        clk_kick();
        for (int i = 0; i < 200 && seq_queue_busy(); ++i)
            timer_fire();
        clk_stop();
        clk_timer(0);
        clk_set_client(nullptr);
        const WireByte* list = nullptr;
        size_t n = wire_captured(&list);
        uint64_t start = 0;
        std::vector<uint64_t> due;
        for (size_t i = 0; i < n; ++i) {
            if (list[i].b == MIDI_START) start = list[i].due_ns;
            if (list[i].b >= 60 && list[i].b <= 66 && list[i].b % 2 == 0) due.push_back(list[i].due_ns - start);
        }
        return due;
    };
    const std::vector<uint64_t> in_time = play(0);
    ASSERT_EQ(4u, in_time.size());
    EXPECT_NEAR(12 / 192.0, static_cast<double>(in_time[0]) / 1e9, 1e-6);
    EXPECT_EQ(in_time, play(30)) << "ticks 12 and 32 passed before they were queued, 72 not";
}

// A Start while the timer sleeps through quiet interrupts: song time begins with the period after the
// Start, not with the last one the timer ran, so the first tick's bytes are due with the Start and
// sent after it, and the entries the producer queues late still go out at their song time from it.
TEST_F(Seq, RealTimeStartAnchorsSongTimeAtItsOwnPeriod) {
    timer_virtual(false);
    clk_set_client(&seq_clock_client);
    clk_timer(1);
    clk_set_division(96);
    clk_set_tempo(120);
    usleep(60000); // the timer's last run is now far behind
    wire_capture_clear();
    const uint64_t called = timer_now_ns();
    clk_start_at(0, 96);
    usleep(30000); // the producer is late: ticks pass with nothing queued
    seq_queue_put({48, 0x90, 60, 0x40, 1, nullptr}); // an 8th after the start: 250 ms
    clk_kick();
    for (int i = 0; i < 100 && seq_queue_busy(); ++i)
        usleep(10000);
    clk_stop();
    clk_timer(0);
    clk_set_client(nullptr);
    const WireByte* list = nullptr;
    size_t n = wire_captured(&list);
    const WireByte *start = nullptr, *first_clock = nullptr, *note = nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (list[i].b == MIDI_START && !start) start = &list[i];
        if (list[i].b == MIDI_CLOCK && !first_clock) first_clock = &list[i];
        if (list[i].b == 0x90 && !note) note = &list[i];
    }
    ASSERT_TRUE(start && first_clock && note);
    const uint64_t period = timer_period_ns();
    EXPECT_LE(start->due_ns, called);
    EXPECT_GT(start->due_ns + period, called);
    EXPECT_EQ(start->due_ns, first_clock->due_ns);
    EXPECT_GT(first_clock->sent_ns, called);
    EXPECT_NEAR(0.25, static_cast<double>(note->due_ns - start->due_ns) / 1e9, 20e-6);
}

// A SysEx longer than a queue entry's 16-bit length goes out whole, from the track's own bytes: F0h,
// every data byte up to its F7h, and then what follows it.
TEST_F(Seq, SysExOfSeventyKilobytesGoesOutWhole) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i % 0x7F);
    data.back() = 0xF7;
    std::vector<uint8_t> track = {0x00, 0xF0, 0x84, 0xA2, 0x70}; // 70,000 bytes
    track.insert(track.end(), data.begin(), data.end());
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x40});
    add_track(track);
    seq_play_all();
    const WireByte* list = nullptr;
    const size_t n = wire_captured(&list);
    std::vector<uint8_t> sent;
    for (size_t i = 0; i < n; ++i)
        sent.push_back(list[i].b);
    auto f0 = std::find(sent.begin(), sent.end(), 0xF0);
    ASSERT_GE(sent.end() - f0, 70004);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f0 + 1)) << "every data byte, in order";
    EXPECT_EQ(std::vector<uint8_t>(f0 + 70001, f0 + 70004), (std::vector<uint8_t>{0x90, 0x3C, 0x40}));
}

// The watch of a play without a screen: stops once the clock has passed a tick, counts its calls.
uint32_t stop_at_tick = UINT32_MAX;
int shows = 0;
bool stop_past_tick() {
    return clk_tick_count() > stop_at_tick;
}
void count_show() {
    ++shows;
}

TEST_F(Seq, PlayWithoutScreenSendsWhatPlayAllSends) {
    std::vector<uint8_t> bytes{0x00, 0xFF, 0x03, 0x01, 'T', 0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40};
    for (int i = 0; i < 700; ++i) // more than a queue's worth
        bytes.insert(bytes.end(), {0x01, 0xB0, 0x07, static_cast<uint8_t>(i & 0x7F)});
    add_track(bytes, 30);
    add_track({0x10, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0x91, 0x40, 0x50});
    seq_play_all();
    const std::string with_screen = wire();
    wire_capture_clear();
    timer_reset();
    clk_set_acc(0);
    stop_at_tick = UINT32_MAX;
    shows = 0;
    const SeqWatch watch = {stop_past_tick, count_show};
    EXPECT_EQ(1, seq_play_unseen(&watch));
    EXPECT_EQ(with_screen, wire());
    EXPECT_GT(shows, 0);
    EXPECT_EQ(1, seq_play_unseen(nullptr)) << "no watch: played to the end";

    wire_capture_clear();
    stop_at_tick = 100;
    EXPECT_EQ(0, seq_play_unseen(&watch));
    std::string w = wire();
    ASSERT_GE(w.size(), notes_off_bytes().size());
    EXPECT_EQ(" FC" + notes_off_bytes(), w.substr(w.size() - notes_off_bytes().size() - 3));
    EXPECT_FALSE(seq_queue_busy());
    stop_at_tick = UINT32_MAX;
}

std::vector<uint32_t> followed;
void record_position(uint32_t t) {
    followed.push_back(t);
}

// A followed range play: no message window, and the position starts at the start, never goes back and
// ends at the last event played.
TEST_F(Range, FollowedPlayReportsItsPosition) {
    followed.clear();
    seq_play_range(0, 64, SEQ_ENDED, record_position); // after a chase with a pause
    ASSERT_GE(followed.size(), 2u);
    EXPECT_EQ(followed.front(), 64u);
    for (size_t i = 1; i < followed.size(); ++i)
        EXPECT_GE(followed[i], followed[i - 1]);
    EXPECT_NEAR(followed.back(), 80u, 3); // the time of the last events (up to an interrupt's ticks after)
    EXPECT_EQ(hl_text(1, 4, 8), std::string(8, ' ')); // no Message window was drawn
}

} // namespace

namespace {

// Channel messages as the tick log holds them, "tick status data..." a line, at their song tick (the
// clock counts a tick before it sends what falls due in it); running status written out, the timing
// clock and the controllers of the play's start and end left out.
std::vector<std::string> played_lines() {
    std::vector<std::string> out;
    uint8_t running = 0;
    const auto& log = tick_log();
    for (size_t i = 0; i < log.size();) {
        const uint8_t b = log[i].b;
        if (b >= MIDI_SYSEX) {
            ++i;
            continue;
        }
        if (b & 0x80) {
            running = b;
            ++i;
        }
        const uint32_t tick = log[i - (b & 0x80 ? 1 : 0)].tick - 1;
        const size_t data = (running & 0xE0) == 0xC0 ? 1 : 2;
        char line[32];
        int n = std::snprintf(line, sizeof line, "%u %02X", tick, running);
        for (size_t k = 0; k < data && i < log.size() && log[i].b < 0x80; ++k)
            n += std::snprintf(line + n, sizeof line - n, " %02X", log[i++].b);
        if ((running & 0xF0) != 0xB0) out.push_back(line);
    }
    return out;
}

// A song of 64 tracks that mido wrote plays every channel message at the tick mido's merge gives it,
// in mido's order: ties in track order.
TEST_F(PlayFixture, SixtyFourTracksPlayAsMidoMergesThem) {
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-mido is not installed (scripts/deps.sh installs it)";
    char dir[] = "/tmp/zkt_many_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string song_file = std::string(dir) + "/many.mid", expected = std::string(dir) + "/many.txt";
    const std::string script = std::string(ZKT_SOURCE_DIR) + "/tests/smf/crosscheck.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " makemany " + song_file + " 64 " + expected).c_str()), 0);
    ASSERT_EQ(smf_load(song_file.c_str()), SMF_OK);
    ASSERT_EQ(song.ntrks, 64);
    seq_play_all();
    std::vector<std::string> want;
    std::ifstream in(expected);
    for (std::string line; std::getline(in, line);)
        want.push_back(line);
    EXPECT_EQ(want.size(), 63u * 9);
    EXPECT_EQ(played_lines(), want);
    std::remove(song_file.c_str());
    std::remove(expected.c_str());
    rmdir(dir);
}

} // namespace

TEST_F(PlayFixture, HelpOverThePlayScreenLetsTheSongPlayOnAndAKeyClosesIt) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 200; ++i)
        bytes.insert(bytes.end(), {0x00, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00});
    add_track(bytes);
    hl_keys({KEY_HELP, KEY_ESC}); // ESC closes the help; it does not stop the play
    seq_play_all();
    EXPECT_NE(tick_of(0x90, 199), UINT32_MAX); // the song played to its end
    EXPECT_EQ(hl_row(2).find("HELP"), std::string::npos);
    EXPECT_NE(hl_row(3).find("SEQ_NAME"), std::string::npos); // the play screen is back
}
