// Play from the editor, in virtual time with the wire captured in memory.

#include "ed_fixture.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "midibyte/midibyte.h"
#include "store/convert.h"
#include "eventedit/commands.h"
#include "eventedit/rangecmd.h"

namespace {

class Play : public EdWireTest {
  protected:
    // Keys of the note-ons (velocity above 0) that went out on the wire.
    static std::vector<uint8_t> notes_played() {
        const WireByte* w = nullptr;
        const size_t n = wire_captured(&w);
        std::vector<uint8_t> keys;
        uint8_t status = 0;
        std::vector<uint8_t> data;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = w[i].b;
            if (b >= 0xF8) continue; // real-time bytes leave running status alone
            if (b & 0x80) {
                status = b < 0xF0 ? b : 0;
                data.clear();
                continue;
            }
            data.push_back(b);
            const size_t need = midibyte_channel_data(status);
            if (data.size() < need) continue;
            if ((status & 0xF0) == 0x90 && data[1] != 0) keys.push_back(data[0]);
            data.clear();
        }
        return keys;
    }
};

// Notes half a measure apart, keys 60, 61, ... (measures 1 to 4 at division 48).
std::vector<Ev> song_notes() {
    std::vector<Ev> evs;
    for (int i = 0; i < 8; ++i)
        evs.push_back(note(i == 0 ? 0 : 96, static_cast<uint8_t>(60 + i), 100, 24));
    evs.push_back(eot(96));
    return evs;
}

TEST_F(Play, MPlaysTheCurrentMeasureOfTheTrack) {
    build(song_notes());
    ASSERT_EQ(WriteML(1), 0);
    hl_keys({KEY_RETURN, KEY_RETURN, 'M'});
    ed_ev_main(1, 0);
    EXPECT_EQ(notes_played(), (std::vector<uint8_t>{62, 63}));
    EXPECT_EQ(text(24, 4, 4), "C 4 "); // the list is drawn again
    EXPECT_EQ(text(24, 6, 4), "D 4 ");
}

TEST_F(Play, PWritesTheChangedListFirstAndPlaysToTheEnd) {
    build(song_notes());
    ASSERT_EQ(WriteML(1), 0);
    // Raise the key of the seventh note to 80, then play from measure 4.
    run({KEY_RETURN, KEY_RETURN, KEY_RETURN, KEY_RETURN, KEY_RETURN, KEY_RETURN, '8', '0', KEY_RETURN, 'P'});
    EXPECT_EQ(notes_played(), (std::vector<uint8_t>{80, 67}));
    EXPECT_EQ(ed_changed(), 0);
}

TEST_F(Play, MarkedRangePlaysAndStaysClosed) {
    build(song_notes());
    ASSERT_EQ(WriteML(1), 0);
    run({KEY_RETURN, 0x0002, KEY_RETURN, KEY_RETURN, KEY_F1});
    EXPECT_EQ(notes_played(), (std::vector<uint8_t>{61, 62, 63}));
    EXPECT_EQ(ed_state().mark.mode, 2);
}

TEST_F(Play, EveryPlayKeyOfTheTable) {
    struct Case {
        uint16_t key;
        std::vector<uint8_t> keys; // notes played from the second measure on
    } cases[] = {
        {'m', {62, 63}},
        {'M', {62, 63}},
        {'p', {62, 63, 64, 65, 66, 67}},
        {'P', {62, 63, 64, 65, 66, 67}},
        {KEY_F1, {62, 63, 64, 65, 66, 67}},
        {'s', {62, 90, 63, 64, 65, 66, 67}},
        {'S', {62, 90, 63, 64, 65, 66, 67}},
        {KEY_SHIFT_F1, {62, 90, 63, 64, 65, 66, 67}},
    };
    for (const Case& c : cases) {
        SetUp();
        set_track_count(2);
        trk_chan_set(2, 2);
        build({note(240, 90, 100, 24, 1), eot()}); // track 2: one note at 240, in measure 2
        ASSERT_EQ(WriteML(2), 0);
        el_clear();
        build(song_notes());
        ASSERT_EQ(WriteML(1), 0);
        run({KEY_RETURN, KEY_RETURN, c.key});
        EXPECT_EQ(notes_played(), c.keys) << c.key;
        TearDown();
    }
}

TEST_F(Play, LoopBoundsRunToTheEndOfTheMeasureOfTheRangesLastEvent) {
    build(song_notes()); // notes every 96 ticks, measures of 192
    open();
    uint32_t start = 0, end = 0;
    ed_ev_go_to(el_next(el_next(el_next(el_head)))); // the third note, at 192: measure 2
    ASSERT_EQ(ed_ev_loop_bounds(&start, &end), 1);
    EXPECT_EQ(start, 192u);
    EXPECT_EQ(end, 383u);
    ed_ev_mark(); // from the third note...
    ed_ev_down();
    ed_ev_down(); // ...to the fifth, at 384: measure 3
    ASSERT_EQ(ed_ev_loop_bounds(&start, &end), 1);
    EXPECT_EQ(start, 192u);
    EXPECT_EQ(end, 575u);
}

TEST_F(Play, LWritesTheChangedListAndAKeyEndsTheLoop) {
    build(song_notes());
    ASSERT_EQ(WriteML(1), 0);
    run({KEY_RETURN, KEY_RETURN, '9', '0', 'L', KEY_RETURN, 'x'});
    EXPECT_EQ(ed_changed(), 0);         // written before the play
    EXPECT_EQ(text(24, 4, 4), "C 4 "); // the list is drawn again
}

// While it plays the cursor follows the event last sent and stays where the play ended; ESC then puts
// it back where the play began, and the next ESC leaves. Row 2 is the status line again after.
TEST_F(Play, CursorFollowsThePlay) {
    auto cells = build(song_notes());
    ASSERT_EQ(WriteML(1), 0);
    hl_keys({KEY_RETURN, KEY_RETURN, 'P'});
    hl_pause();          // typed once the play has ended:
    hl_key(KEY_SHIFT_F5); // a key that does nothing keeps the cursor there
    ed_ev_main(1, 0);
    EXPECT_EQ(ed_state().cur, cells[7]);
    EXPECT_EQ(text(1, 2, 9), "Track No:");
    TearDown();
    SetUp();
    cells = build(song_notes());
    ASSERT_EQ(WriteML(1), 0);
    run({KEY_RETURN, KEY_RETURN, 'M'});
    EXPECT_EQ(ed_state().cur, cells[2]); // the ESC after the play went back to the start
    EXPECT_EQ(hl_starved(), 2);
}

} // namespace
