/*
 * Feeds queued key scripts to the editor's main loop, ed_ev_main, and checks the event list, the
 * cursor, the screen and the return value it leaves behind. Keys are queued before the loop is
 * entered, because the call comes back only when the run is over; once a script is used up, an ESC
 * ends it. Insert mode and the cut buffer outlive a run while the mark does not, so the
 * table-driven tests wrap each case in its own SetUp and TearDown. Other tests enter the loop
 * several times on purpose to see what carries over.
 */
#include <functional>

#include "ed_fixture.h"
#include "screen/screen.h"

namespace {

using KeyLoop = EdTest;

// One script and the check to make after it. The check receives the cells in list order as they
// were built, so cells[i] still names the i-th original event after the keys have inserted or cut
// others.
struct KeyCase {
    const char* what;
    // Control keys appear as their character codes, the letter's place in the alphabet: 0x0002 is
    // CTRL+B, 0x000B is CTRL+K and 0x0019 is CTRL+Y.
    std::vector<uint16_t> keys;
    std::function<void(const std::vector<uint32_t>& cells)> check;
};

TEST_F(KeyLoop, EveryKeyReachesItsAction) {
    const size_t n = 31; // 30 notes half a measure apart and the end of track
    const std::vector<KeyCase> cases = {
        {"CTRL+B", {0x0002}, [](auto&) { EXPECT_EQ(ed_state().mark.mode, 1); }},
        {"f-10", {KEY_F10}, [](auto&) { EXPECT_EQ(ed_state().mark.mode, 1); }},
        {"CTRL+B twice", {0x0002, 0x0002}, [](auto&) { EXPECT_EQ(ed_state().mark.mode, 0); }},
        {"I", {'I'}, [](auto&) { EXPECT_EQ(ed_state().insert, 1); }},
        {"i", {'i'}, [](auto&) { EXPECT_EQ(ed_state().insert, 1); }},
        {"INS", {KEY_INS}, [](auto&) { EXPECT_EQ(ed_state().insert, 1); }},
        {"I while marked", {0x0002, 'I'}, [](auto&) { EXPECT_EQ(ed_state().insert, 0); }},
        {"I after the mark is dropped",
         {0x0002, 0x0002, 'I'},
         [](auto&) { EXPECT_EQ(ed_state().insert, 1); }},
        {"RETURN",
         {KEY_RETURN},
         [&](auto& cells) {
             // Without insert mode RETURN only steps down: the cursor reaches the second event and
             // the list keeps its 31.
             EXPECT_EQ(ed_state().cur, cells[1]);
             EXPECT_EQ(list().size(), n);
         }},
        {"RETURN in insert mode",
         {KEY_INS, KEY_RETURN},
         [&](auto& cells) {
             EXPECT_EQ(list().size(), n + 1);
             EXPECT_EQ(ed_state().row, 5);
             // Row 5 is where cells[1] stood, but the cursor is on the newly inserted cell, so the
             // row alone would not tell the two outcomes apart.
             EXPECT_NE(ed_state().cur, cells[1]);
         }},
        {"cursor down", {KEY_DOWN}, [](auto& cells) { EXPECT_EQ(ed_state().cur, cells[1]); }},
        {"keys typed ahead of a move are all taken",
         {KEY_DOWN, KEY_DOWN, KEY_DOWN},
         [](auto& cells) { EXPECT_EQ(ed_state().cur, cells[3]); }},
        {"Down and a velocity typed at once",
         {KEY_RIGHT, KEY_DOWN, '6', '4', KEY_UP, '3', '3', KEY_RIGHT},
         [&](auto&) {
             // RIGHT puts the cursor on the velocity of the first note and DOWN keeps that column.
             // Moving away stores a typed number: UP stores 64 in the second note, and the last
             // RIGHT stores 33 in the first.
             EXPECT_EQ(list()[1].data2, 64);
             EXPECT_EQ(list()[0].data2, 33);
         }},
        {"cursor up", {KEY_RETURN, KEY_UP}, [](auto& cells) { EXPECT_EQ(ed_state().cur, cells[0]); }},
        {"CTRL+K",
         {0x000B},
         [&](auto&) {
             // A copy fills the buffer and leaves the list alone, whereas the cut cases below
             // expect n - 1.
             EXPECT_EQ(ed_state().cut.full, 1);
             EXPECT_EQ(list().size(), n);
         }},
        {"SHIFT+f-8", {KEY_SHIFT_F8}, [](auto&) { EXPECT_EQ(ed_state().cut.full, 1); }},
        {"CTRL+Y", {0x0019}, [&](auto&) { EXPECT_EQ(list().size(), n - 1); }},
        {"f-8", {KEY_F8}, [&](auto&) { EXPECT_EQ(list().size(), n - 1); }},
        {"CTRL+Y, CTRL+J",
         {0x0019, 0x000A},
         [&](auto&) {
             // The cut leaves 30 events and the paste makes 31 again. This paste also empties the
             // buffer.
             EXPECT_EQ(list().size(), n);
             EXPECT_EQ(ed_state().cut.full, 0);
         }},
        {"f-8, f-9", {KEY_F8, KEY_F9}, [&](auto&) { EXPECT_EQ(ed_state().cut.full, 0); }},
        {"CTRL+K, CTRL+C", {0x000B, 0x0003}, [&](auto&) { EXPECT_EQ(list().size(), n + 1); }},
        {"SHIFT+f-8, SHIFT+f-9",
         {KEY_SHIFT_F8, KEY_SHIFT_F9},
         [&](auto&) { EXPECT_EQ(list().size(), n + 1); }},
        {"J", {'J', '2', KEY_RETURN}, [](auto& cells) { EXPECT_EQ(ed_state().top, cells[2]); }},
        {"j", {'j', '3', KEY_RETURN}, [](auto& cells) { EXPECT_EQ(ed_state().top, cells[4]); }},
        {"f-5", {KEY_F5, '2', KEY_RETURN}, [](auto& cells) { EXPECT_EQ(ed_state().top, cells[2]); }},
        {"@",
         {'@', 'X', 'H', 'i', KEY_RETURN},
         [&](auto&) {
             const Event ev = list()[0];
             // For a meta event the status field holds the meta type, here 0x01 for text, not
             // 0xFF.
             EXPECT_EQ(ev.status, 0x01);
             EXPECT_EQ(data_of(ev), (Bytes{'H', 'i'}));
         }},
        {"f-6", {KEY_F6, 'L', 'l', 'a', KEY_RETURN}, [&](auto&) { EXPECT_EQ(list()[0].status, 0x05); }},
        {"f-7", {KEY_F7, 'O'}, [&](auto&) { EXPECT_EQ(list()[0].status, 0xA0); }},
        {"f-2 with nothing to undo changes nothing",
         {KEY_F2},
         [&](auto& cells) {
             EXPECT_EQ(ed_changed(), 0);
             EXPECT_EQ(list().size(), n);
             EXPECT_EQ(ed_state().cur, cells[0]);
         }},
        {"f-2 undoes a cut",
         {0x0019, KEY_F2},
         [&](auto&) {
             EXPECT_EQ(list().size(), n);
             // Key 40 belongs to the first note built, so the cut note itself is back in its
             // place, not merely the count.
             EXPECT_EQ(list()[0].data1, 40);
             EXPECT_EQ(ed_changed(), 0); // the list the track holds again
         }},
        {"CTRL+Z undoes, CTRL+R redoes",
         {0x0019, key_ctrl('Z'), key_ctrl('R')},
         [&](auto&) { EXPECT_EQ(list().size(), n - 1); }},
        {"f-3 redoes", {0x0019, KEY_F2, KEY_F3}, [&](auto&) { EXPECT_EQ(list().size(), n - 1); }},
        {"modify on a note does nothing", {0x005C}, [&](auto&) { EXPECT_EQ(list().size(), n); }},
    };
    for (const KeyCase& c : cases) {
        // Insert mode would otherwise leak from case to case: after "I" has switched it on, the
        // "i" case would switch it off and fail.
        SetUp();
        // With two notes to a measure, measure m starts at cells[2 * (m - 1)]. That is why a jump
        // to 2 expects cells[2] and a jump to 3 expects cells[4].
        const auto cells = build_notes(30, 96);
        for (uint16_t k : c.keys)
            hl_key(k);
        ed_ev_main(1, 0);
        SCOPED_TRACE(c.what);
        c.check(cells);
        TearDown();
    }
}

// A page is the height of the list area, rows 4 to 24, which is 21 events.
TEST_F(KeyLoop, ShiftPagesBy21Events) {
    const auto cells = build_notes(50);
    hl_key_shift(KEY_DOWN);
    ed_ev_main(1, 0);
    EXPECT_EQ(ed_state().top, cells[21]);
    EXPECT_EQ(ed_state().cur, cells[21]);
    // The next run enters at time 0 again, on cells[0] in row 4. Two RETURNs lead to cells[2] in
    // row 6, and a page of 21 then gives cells[23].
    hl_keys({KEY_RETURN, KEY_RETURN});
    hl_key_shift(KEY_DOWN);
    ed_ev_main(1, 0);
    EXPECT_EQ(ed_state().top, cells[21]);
    EXPECT_EQ(ed_state().cur, cells[23]); // the cursor keeps its row
    hl_key_shift(KEY_UP);
    ed_ev_main(1, el_time_of(cells[21])); // entered with row 4 on the 22nd event
    EXPECT_EQ(ed_state().top, cells[0]);
    EXPECT_EQ(ed_state().cur, cells[0]);
}

TEST_F(KeyLoop, RowsAndIndicatorsAfterEachKey) {
    build_notes(5);
    hl_keys({KEY_INS, 0x0002});
    ed_ev_main(1, 0);
    // "Insert" fills columns 40 to 45 and "MARK SET" starts at 48 after two blanks, hence the two
    // attribute checks below at 40 and 48.
    EXPECT_EQ(text(40, 2, 16), "Insert  MARK SET");
    EXPECT_EQ(hl_attr(40, 2), 0xE5);
    EXPECT_EQ(hl_attr(48, 2), 0xE5);
    EXPECT_EQ(hl_attr(1, 4), 0xA5); // the marked cursor row
    // The first run left insert mode on, so a single INS now turns it off.
    hl_keys({KEY_INS});
    ed_ev_main(1, 0); // insert mode carries over, the mark does not
    EXPECT_EQ(text(40, 2, 16), std::string(16, ' '));
    EXPECT_EQ(ed_state().insert, 0);
}

TEST_F(KeyLoop, EscClearsTheLegendAndReturns) {
    build_notes(3);
    hl_keys({KEY_ESC, 'I'});
    ed_ev_main(1, 0);
    EXPECT_EQ(hl_keys_left(), 1);
    EXPECT_EQ(hl_row(25), std::string(80, ' '));
    // Blank cells can still carry the legend's highlight, 0xE5, so the attribute is checked as
    // well as the text.
    EXPECT_EQ(hl_attr(5, 25), 0xE1);
    EXPECT_EQ(ed_state().insert, 0);
}

TEST_F(KeyLoop, CursorWaitsInTheCurrentColumn) {
    build_notes(3);
    // RETURN goes from row 4 to row 5, and RIGHT goes to the velocity, whose three cells are 33 to
    // 35; the cursor waits on the last of them.
    hl_keys({KEY_RETURN, KEY_RIGHT});
    ed_ev_main(1, 0);
    // The last key read was the ESC that ended the script, with the cursor at (35, 5).
    EXPECT_EQ(hl_cursor_x(), 35);
    EXPECT_EQ(hl_cursor_y(), 5);
    EXPECT_EQ(hl_cursor_shown(), 1);
}

TEST_F(KeyLoop, FirstEntryStartsWithoutInsertModeOrCutBufferAndLaterOnesKeepThem) {
    build_notes(2);
    ed_ev_main(1, 0);
    EXPECT_EQ(ed_state().insert, 0);
    EXPECT_EQ(ed_state().cut.full, 0);
    run({'I', key_ctrl('K')}); // insert mode on, the first note copied
    // Fatal on failure, because the check after the next entry means nothing unless the buffer was
    // full before it.
    ASSERT_EQ(ed_state().cut.full, 1);
    ed_ev_main(1, 0);
    EXPECT_EQ(ed_state().insert, 1);
    EXPECT_EQ(ed_state().cut.full, 1);
}

// Insert mode kept from the last run shows before the first key, where RETURN would add a note.
TEST_F(KeyLoop, InsertModeKeptFromTheLastRunShowsAtOnce) {
    build_notes(2);
    hl_keys({KEY_INS});
    ed_ev_main(1, 0);
    scr_headless();
    ed_ev_main(1, 0); // only the ESC that ends the script: no key before it
    EXPECT_EQ(text(40, 2, 6), "Insert");
    EXPECT_EQ(hl_attr(40, 2), 0xE5);
}

} // namespace

namespace {

// The editor's changed state follows what happened to the list, not which keys were pressed: a value
// typed over with itself and a modify left as it was change nothing, and ed_ev_main says so.
TEST_F(KeyLoop, ChangedOnlyWhenTheListChanged) {
    const struct {
        const char* what;
        std::vector<uint16_t> keys; // from the tempo event; RETURN moves down one event
        // The expected return value of ed_ev_main: 1 when the list differs from what the track
        // holds, otherwise 0.
        uint16_t changed;
    } cases[] = {
        {"nothing", {}, 0},
        {"tempo typed over with itself", {KEY_RIGHT, KEY_RIGHT, '1', '2', '0', KEY_RETURN}, 0},
        {"tempo changed", {KEY_RIGHT, KEY_RIGHT, '9', '0', KEY_RETURN}, 1},
        {"velocity typed over with itself", {KEY_RETURN, KEY_RIGHT, '1', '0', '0', KEY_RETURN}, 0},
        {"velocity changed", {KEY_RETURN, KEY_RIGHT, '9', '9', KEY_RETURN}, 1},
        {"delta typed over with itself", {KEY_RETURN, KEY_LEFT, '4', '8', KEY_RETURN}, 0},
        {"gate changed", {KEY_RETURN, KEY_RIGHT, KEY_RIGHT, '3', '0', KEY_RETURN}, 1},
        {"SysEx modify left as it was", {KEY_RETURN, KEY_RETURN, 0x005C, KEY_RETURN}, 0},
        {"SysEx modify with a new byte", {KEY_RETURN, KEY_RETURN, 0x005C, '4', '2', KEY_RETURN}, 1},
        {"SysEx modify cancelled", {KEY_RETURN, KEY_RETURN, 0x005C, '4', '2', KEY_ESC}, 0},
        {"cut", {KEY_RETURN, 0x0019}, 1},
        {"copy", {KEY_RETURN, 0x000B}, 0},
        {"new note in insert mode", {KEY_INS, KEY_RETURN, KEY_INS}, 1},
        {"changed, then written by a play", {KEY_RETURN, KEY_RIGHT, '9', '9', KEY_RETURN, 'P'}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        // The unchanged cases type exactly what is stored here: 0x07A120 is 500,000 microseconds
        // per quarter note, so 60,000,000 / 500,000 = 120 BPM, and the note has delta 48 and
        // velocity 100. Changing these values means changing the scripts too.
        build({meta(0, 0x51, {0x07, 0xA1, 0x20}), note(48, 60, 100, 24), sysex(48, {0x41, 0x10, 0xF7}),
               eot(48)});
        for (uint16_t k : c.keys)
            hl_key(k);
        EXPECT_EQ(ed_ev_main(1, 0), c.changed) << c.what;
        // No key may be left over, otherwise the result would not cover the whole script.
        EXPECT_EQ(hl_keys_left(), 0) << c.what;
        TearDown();
    }
}

// A command that cannot act here says why on row 2 until a key, and that key is taken by the message.
TEST_F(KeyLoop, EveryCommandAnswers) {
    const struct {
        const char* what;
        uint16_t track;
        std::vector<uint16_t> keys;
        const char* said;
    } cases[] = {
        {"nothing to undo", 1, {KEY_F2}, "Nothing to undo"},
        {"nothing to redo", 1, {key_ctrl('R')}, "Nothing to redo"},
        {"@TEMPO outside track 1", 2, {'@', 'T'}, "TEMPO and BEAT go in track 1"},
        {"@BEAT outside track 1", 2, {'@', 'B'}, "TEMPO and BEAT go in track 1"},
        {"@SEQ_NO", 1, {'@', 'E'}, "@SEQ_NO and @SMPTE are kept as loaded"},
        {"@SMPTE", 1, {'@', 'S'}, "@SEQ_NO and @SMPTE are kept as loaded"},
        {"paste from an empty buffer", 1, {key_ctrl('J')}, "The cut buffer is empty"},
        {"paste copies from an empty buffer", 1, {key_ctrl('C')}, "The cut buffer is empty"},
        {"cut of the end of track", 1, {KEY_END, key_ctrl('Y')}, "The end of the track is not cut"},
        {"DEL on the end of track", 1, {KEY_END, KEY_DEL}, "The end of the track is not cut"},
        {"modify on a note", 1, {KEY_YEN}, "Modify opens texts and SysEx messages"},
    };
    for (const auto& c : cases) {
        SetUp();
        // Gives the cases that run outside track 1 a second track to open.
        set_track_count(2);
        build_notes(3);
        // Must come before the run: the message is gone from row 2 by the time the loop returns,
        // so only the watch can still report it.
        hl_watch_row(2);
        for (uint16_t k : c.keys)
            hl_key(k);
        hl_key(KEY_SHIFT_F5); // takes the message away
        ed_ev_main(c.track, 0);
        EXPECT_TRUE(watched_said(c.said)) << c.what;
        EXPECT_EQ(hl_starved(), 1) << c.what;
        // Three notes and the end of track: a refused command leaves the list at its size.
        EXPECT_EQ(list().size(), 4u) << c.what;
        EXPECT_EQ(hl_text(1, 2, 9), "Track No:") << c.what; // the status line is back
        TearDown();
    }
}

} // namespace
