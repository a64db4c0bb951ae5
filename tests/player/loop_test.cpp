// Loop play in virtual time: every pass the same bytes at the same ticks, each exactly the range's
// length after the one before, and no note left sounding at a wrap.

#include <map>
#include <tuple>

#include "player/loop.h"
#include "player_fixture.h"

namespace {

class Loop : public PlayFixture {
  protected:
    // Division 96, 4/4: measures start at 0, 384, 768, 1152. The range is measures 2 and 3.
    void SetUp() override {
        PlayFixture::SetUp();
        add_track(cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, vlq(1536)}));
        add_track(cat({{0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64}, // the state at the start
                       {0x00, 0x90, 0x3C, 0x40},
                       vlq(96),
                       {0x80, 0x3C, 0x40}, // 0: before the range
                       vlq(288),
                       {0x90, 0x3E, 0x40},
                       vlq(96),
                       {0x80, 0x3E, 0x40}, // 384
                       vlq(96),
                       {0x90, 0x40, 0x40},
                       vlq(24),
                       {0xB0, 0x07, 0x50}, // 576; volume at 600
                       vlq(72),
                       {0x80, 0x40, 0x40},
                       vlq(28),
                       {0xC0, 0x06}, // 672; program at 700
                       vlq(68),
                       {0x90, 0x41, 0x40},
                       vlq(96),
                       {0x80, 0x41, 0x40}, // 768
                       vlq(192),
                       {0x90, 0x43, 0x40}, // 1056: sounds past the end
                       vlq(192),
                       {0x80, 0x43, 0x40},
                       {0x00, 0x90, 0x45, 0x40}, // 1248; 1152 is past it
                       vlq(96),
                       {0x80, 0x45, 0x40}}));
    }
};

TEST_F(Loop, ThreePassesOfTwoMeasuresAreTheSameAndExact) {
    seq_play_loop(0, 384, 1151, 3);
    const std::vector<TickMsg> all = tick_messages();
    // Every pass begins with reset all controllers on channel 1 (the first one is the play's own).
    std::vector<size_t> begins;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].status == 0xB0 && all[i].d1 == 0x79) begins.push_back(i);
    ASSERT_EQ(begins.size(), 4u);
    size_t end = 0;
    while (end < all.size() && !(all[end].status == 0xB0 && all[end].d1 == CC_HOLD))
        ++end; // the play's end
    begins.push_back(end);
    std::vector<std::vector<std::tuple<uint32_t, uint8_t, uint8_t, uint8_t>>> passes;
    for (size_t p = 1; p + 1 < begins.size(); ++p) {
        passes.emplace_back();
        for (size_t i = begins[p]; i < begins[p + 1]; ++i)
            passes.back().emplace_back(all[i].tick - all[begins[p]].tick, all[i].status, all[i].d1,
                                       all[i].d2);
    }
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0], passes[1]);
    EXPECT_EQ(passes[1], passes[2]);
    // Each pass is the range's 768 ticks long, with no gap and no overlap.
    EXPECT_EQ(all[begins[2]].tick - all[begins[1]].tick, 768u);
    EXPECT_EQ(all[begins[3]].tick - all[begins[2]].tick, 768u);

    // One pass against the song: the state at the start after the reset (program 5 and volume 100,
    // though the range changes both), the range's events at their times, the note sounding at the end
    // ended on the wrap tick; nothing before the range (key 3Ch) or after it (45h).
    using M = std::tuple<uint32_t, uint8_t, uint8_t, uint8_t>;
    std::vector<M> want;
    for (uint8_t ch = 0; ch < 16; ++ch)
        want.emplace_back(0, 0xB0 | ch, 0x79, 0x00);
    const std::vector<M> rest = {
        {0, 0xC0, 0x05, EV_NO_DATA}, {0, 0xB0, 0x07, 0x64},         {0, 0x90, 0x3E, 0x40},
        {96, 0x80, 0x3E, 0x40},      {192, 0x90, 0x40, 0x40},       {216, 0xB0, 0x07, 0x50},
        {288, 0x80, 0x40, 0x40},     {316, 0xC0, 0x06, EV_NO_DATA}, {384, 0x90, 0x41, 0x40},
        {480, 0x80, 0x41, 0x40},     {672, 0x90, 0x43, 0x40},       {768, 0x80, 0x43, 0x40}};
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(passes[0], want);

    // No note hangs: every note-on is ended before the play's own all notes off.
    std::map<std::pair<uint8_t, uint8_t>, int> sounding;
    for (size_t i = 0; i < end; ++i) {
        const TickMsg& m = all[i];
        if ((m.status & 0xF0) == 0x90 && m.d2 != 0) ++sounding[{m.status, m.d1}];
        if ((m.status & 0xF0) == 0x80) --sounding[{static_cast<uint8_t>(m.status | 0x10), m.d1}];
    }
    // (The note-off of the note before the range goes out with the chase, alone, as in range play.)
    for (const auto& [note, n] : sounding)
        EXPECT_LE(n, 0) << std::hex << int(note.second);
}

TEST_F(Loop, TheTimingClockRunsOnAcrossTheWrap) {
    seq_play_loop(0, 384, 1151, 2);
    // 24 clocks a quarter note: F8h every 4 ticks at division 96, never a pause at a wrap.
    uint32_t last = 0;
    int clocks = 0;
    for (const TickByte& tb : tick_log()) {
        if (tb.b != 0xF8) continue;
        if (clocks++ > 0) {
            EXPECT_EQ(tb.tick - last, 4u) << "clock " << clocks;
        }
        last = tb.tick;
    }
    EXPECT_GE(clocks, 2 * 768 / 4);
}

TEST_F(Loop, SongPositionPointerBeforeEveryPass) {
    seq_play_loop(0, 384, 1151, 3);
    // Start at 16 sixteenths: F2h 10h 00h and Continue as the play starts, then F2h before each later
    // pass, in the tick of its reset all controllers.
    std::vector<uint32_t> spp;
    const auto& log = tick_log();
    for (size_t i = 0; i + 2 < log.size(); ++i)
        if (log[i].b == 0xF2 && log[i + 1].b == 0x10 && log[i + 2].b == 0x00) spp.push_back(log[i].tick);
    ASSERT_EQ(spp.size(), 3u);
    EXPECT_EQ(spp[2] - spp[1], 768u);
    std::vector<uint32_t> resets;
    for (const TickMsg& m : tick_messages())
        if (m.status == 0xB0 && m.d1 == 0x79) resets.push_back(m.tick);
    ASSERT_EQ(resets.size(), 4u);
    EXPECT_EQ(spp[1], resets[2]);
    EXPECT_EQ(spp[2], resets[3]);
}

TEST_F(Loop, NoSongPositionPointerOffASixteenth) {
    seq_play_loop(0, 385, 1151, 2);
    for (const TickByte& tb : tick_log())
        EXPECT_NE(tb.b, 0xF2);
}

TEST_F(Loop, AKeyStopsWithEveryNoteReleased) {
    hl_key('x');
    seq_play_loop(2, 384, 1151, 0);
    const std::string w = wire();
    EXPECT_EQ(" FC" + notes_off_bytes(), w.substr(w.size() - notes_off_bytes().size() - 3));
}

TEST_F(Loop, ARangeFromTheStartLoopsToo) {
    seq_play_loop(2, 0, 383, 2); // measure 1 of track 2's notes
    size_t ons = 0;
    for (const TickMsg& m : tick_messages()) {
        if (m.status != 0x90 || m.d2 == 0) continue;
        EXPECT_EQ(m.d1, 0x3C);
        ++ons;
    }
    EXPECT_EQ(ons, 2u);
}

} // namespace
