#include "ed_fixture.h"
#include "eventedit/insert.h"
#include "eventedit/menus.h"
#include "smf/smf.h"
#include "store/convert.h"
#include "store/trkbuf.h"

namespace {

using Menus = EdTest;

TEST_F(Menus, MetaMenuHotCharacters) {
    struct Case {
        uint16_t hot;
        uint8_t type; // inserted meta type; 0xFF for nothing
        Bytes data;   // its data
        uint16_t col; // cursor column afterwards
    } cases[] = {
        {'E', 0xFF, {}, 24},                 // @SEQ_NO: nothing
        {'P', 0x20, {0}, 40},                //
        {'O', 0x21, {0}, 40},                //
        {'T', 0x51, {0x07, 0xA1, 0x20}, 35}, // 120 BPM
        {'S', 0xFF, {}, 24},                 // @SMPTE: nothing
        {'B', 0x58, {4, 2, 24, 8}, 31},      // 4/4, 24 clocks, 8 32nds
        {'t', 0x51, {0x07, 0xA1, 0x20}, 35}, // lower case chooses the same item
    };
    for (const Case& c : cases) {
        SetUp();
        build({note(0, 60), eot()});
        run({'@', c.hot});
        const auto evs = list();
        SCOPED_TRACE(c.hot);
        if (c.type == 0xFF) {
            EXPECT_EQ(evs.size(), 2u);
        } else {
            ASSERT_EQ(evs.size(), 3u);
            EXPECT_EQ(evs[0].status, c.type);
            EXPECT_EQ(evs[0].delta, 0u);
            EXPECT_EQ(data_of(evs[0]), c.data);
            EXPECT_EQ(ed_state().cur, evs[1].prev); // the new event is current
            EXPECT_EQ(ed_state().col, c.col);
            EXPECT_EQ(ed_changed(), 1);
        }
        TearDown();
    }
}

TEST_F(Menus, TextItemsAskForTheirText) {
    const struct {
        uint16_t hot;
        uint8_t type;
    } items[] = {{'X', 0x01}, {'R', 0x02}, {'N', 0x03}, {'I', 0x04}, {'L', 0x05}, {'M', 0x06}, {'C', 0x07}};
    for (const auto& it : items) {
        SetUp();
        build({note(0, 60), eot()});
        hl_keys({'@', it.hot});
        hl_type("Hello");
        hl_key(KEY_RETURN);
        ed_ev_main(1, 0);
        const Event ev = list()[0];
        EXPECT_EQ(ev.status, it.type) << it.hot;
        EXPECT_EQ(data_of(ev), (Bytes{'H', 'e', 'l', 'l', 'o'}));
        TearDown();
    }
}

TEST_F(Menus, TempoAndBeatOnlyInTrack1) {
    set_track_count(2);
    trk_chan_set(2, 2);
    build({note(0, 60, 100, 24, 1), eot()});
    run({'@', 'T'}, 2);
    run({KEY_F6, 'B'}, 2);
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(ed_changed(), 0);
}

TEST_F(Menus, KeySignaturesFromTheKeyMenus) {
    struct Case {
        uint16_t mode;
        uint16_t key;
        // The items count from no sharps up to seven, then from one flat to seven: 1 is 0, 8 is 7
        // sharps, 9 is one flat and F is seven. Flats are stored as negative bytes, so C, four
        // flats, gives 0xFC.
        uint8_t sf;
        uint8_t mi;
        const char* name;
    } cases[] = {
        {'2', 'C', 0xFC, 1, "F Minor"},  {'1', '7', 6, 0, "F# Major"},    {'1', '8', 7, 0, "C# Major"},
        {'1', '9', 0xFF, 0, "F Major"},  {'1', 'F', 0xF9, 0, "Cb Major"}, {'2', '1', 0, 1, "A Minor"},
        {'2', 'f', 0xF9, 1, "Ab Minor"},
    };
    for (const Case& c : cases) {
        SetUp();
        build({note(0, 60), eot()});
        run({'@', 'K', c.mode, c.key});
        const Event ev = list()[0];
        EXPECT_EQ(ev.status, 0x59) << c.name;
        EXPECT_EQ(data_of(ev), (Bytes{c.sf, c.mi})) << c.name;
        EXPECT_EQ(text(33, 4, 8), std::string(c.name) + std::string(8 - strlen(c.name), ' '));
        TearDown();
    }
}

TEST_F(Menus, EscInAKeyMenuInsertsNothing) {
    build({note(0, 60), eot()});
    run({'@', 'K', KEY_ESC});
    run({'@', 'K', '1', KEY_ESC});
    EXPECT_EQ(list().size(), 2u);
}

TEST_F(Menus, MidiMenuInsertsOnTheTrackChannel) {
    struct Case {
        uint16_t hot;
        uint8_t status;
        uint8_t d2;
        uint32_t gate;
        uint16_t col;
    } cases[] = {
        {'N', 0x99, 64, 1, 24},         {'O', 0xA9, 0x00, 0, 31},       {'C', 0xB9, 0x00, 0, 31},
        {'P', 0xC9, EV_NO_DATA, 0, 31}, {'M', 0xD9, EV_NO_DATA, 0, 31}, {'T', 0xE9, 0x00, 0, 31},
    };
    for (const Case& c : cases) {
        SetUp();
        set_track_count(3);
        trk_chan_set(3, 10);
        build({note(48, 60, 100, 24, 9), eot()});
        run({KEY_F7, c.hot}, 3);
        const auto evs = list();
        ASSERT_EQ(evs.size(), 3u);
        EXPECT_EQ(evs[0].status, c.status) << c.hot;
        EXPECT_EQ(evs[0].delta, 48u); // at the note's time, which follows at delta 0
        EXPECT_EQ(evs[1].delta, 0u);
        EXPECT_EQ(evs[0].data1, 0);
        EXPECT_EQ(evs[0].data2, c.d2);
        EXPECT_EQ(evs[0].gate, c.gate);
        EXPECT_EQ(ed_state().col, c.col);
        EXPECT_EQ(ed_state().cur, evs[1].prev);
        TearDown();
    }
}

// A new event goes in at the current event's time, before it: no other time of the list moves, and
// one undo takes it out with the current event's delta back.
TEST_F(Menus, NewEventsGoInAtTheCurrentEventsTime) {
    const std::vector<std::vector<uint16_t>> ways = {
        {'@', 'L', 'l', 'a', KEY_RETURN}, {'@', 'P'}, {'@', 'K', '1', '3'}, {KEY_F7, 'C'}, {KEY_F7, 'S', KEY_RETURN}};
    for (const auto& keys : ways) {
        SetUp();
        build({note(0, 60), note(432, 62), note(48, 64), eot()}); // the second at 1.4.0 after 1.1.0
        std::vector<uint16_t> script = {KEY_DOWN};
        script.insert(script.end(), keys.begin(), keys.end());
        run(script);
        const auto evs = list();
        ASSERT_EQ(evs.size(), 5u) << keys[1];
        EXPECT_EQ(evs[1].delta, 432u) << keys[1];
        EXPECT_EQ(evs[2].delta, 0u) << keys[1];
        EXPECT_EQ(evs[2].data1, 62) << keys[1];
        EXPECT_EQ(evs[3].delta, 48u) << keys[1];
        TearDown();
        SetUp();
        build({note(0, 60), note(432, 62), note(48, 64), eot()});
        script.push_back(KEY_F2);
        run(script);
        ASSERT_EQ(list().size(), 4u) << keys[1];
        EXPECT_EQ(list()[1].delta, 432u) << keys[1];
        TearDown();
    }
}

// The menu's note is a note that sounds: written back, saved and loaded again, it is still there.
TEST_F(Menus, MenuNoteSurvivesSaveAndReload) {
    ASSERT_NE(trkbuf_alloc(1, 4), nullptr);
    build({eot()});
    run({KEY_F7, 'N'});
    ASSERT_EQ(WriteML(1), 0);
    Bytes file(smf_save_size());
    uint32_t len = 0;
    ASSERT_EQ(smf_save_mem(file.data(), uint32_t(file.size()), &len), SMF_OK);
    ASSERT_EQ(smf_load_mem(file.data(), len), SMF_OK);
    ASSERT_EQ(ReadML(1), 0);
    const auto evs = list();
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].status, 0x90);
    EXPECT_EQ(evs[0].data2, 64);
    EXPECT_EQ(evs[0].gate, 1);
}

// The window's field shows 65 cells and scrolls over a longer text.
TEST_F(Menus, TextWindowTakesTextsLongerThanItsField) {
    build({eot()});
    hl_keys({'@', 'L'});
    hl_type(std::string(300, 'a').c_str());
    hl_key(KEY_RETURN);
    ed_ev_main(1, 0);
    EXPECT_EQ(list()[0].length, 300);
}

// A lyric of 300 bytes, Shift-JIS among them, opens whole and is edited: a character typed at its
// start, every other byte kept.
TEST_F(Menus, LyricOfThreeHundredBytesIsEdited) {
    Bytes lyric;
    while (lyric.size() < 300) {
        lyric.insert(lyric.end(), {'s', 'a', 'k', 'u', 'r', 'a', ' '});
        lyric.insert(lyric.end(), {0x82, 0xB3, 0x82, 0xAD, 0x82, 0xE7, ' '}); // sakura in hiragana
    }
    lyric.resize(300);
    if ((lyric[299] >= 0x81 && lyric[299] <= 0x9F)) lyric[299] = ' ';
    build({meta(0, 0x05, lyric), eot()});
    run({0x005C, 'x', KEY_RETURN});
    Bytes want = {'x'};
    want.insert(want.end(), lyric.begin(), lyric.end());
    EXPECT_EQ(data_of(list()[0]), want);
}

TEST_F(Menus, ShiftJisTextIsStoredAsTyped) {
    build({eot()});
    hl_keys({'@', 'N'});
    hl_type("\x82\xa0\x82\xa2"); // two hiragana
    hl_key(KEY_RETURN);
    ed_ev_main(1, 0);
    EXPECT_EQ(data_of(list()[0]), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
}

TEST_F(Menus, EditingALyric) {
    auto cells = build({note(0, 60), meta(96, 0x05, {'l', 'a'}), note(0, 62), eot()});
    // ESC in the text window leaves the event as it was.
    run({KEY_RETURN, 0x005C, 'x', KEY_ESC});
    auto evs = list();
    ASSERT_EQ(evs.size(), 4u);
    EXPECT_EQ(evs[0].next, cells[1]);
    EXPECT_EQ(data_of(evs[1]), (Bytes{'l', 'a'}));
    // RETURN replaces it at the same time position.
    run({KEY_RETURN, KEY_F4, KEY_DEL, KEY_DEL, 'd', 'o', KEY_RETURN});
    evs = list();
    ASSERT_EQ(evs.size(), 4u);
    EXPECT_NE(evs[0].next, cells[1]);
    EXPECT_EQ(evs[1].status, 0x05);
    EXPECT_EQ(evs[1].delta, 96u);
    EXPECT_EQ(data_of(evs[1]), (Bytes{'d', 'o'}));
    EXPECT_EQ(ed_state().cur, evs[0].next);
    EXPECT_EQ(ed_state().col, 35);
    EXPECT_EQ(text(37, 5, 2), "do");
}

// Takes a std::string so that a text can hold a NUL: the caller gives the length, where a bare
// literal would end at the NUL.
Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A text the field cannot hold exactly is not opened: a key takes the message away, the next key goes
// to the list, and the event keeps every byte.
TEST_F(Menus, TextsTheFieldCannotHoldAreRefusedAndKept) {
    const std::vector<std::pair<const char*, Bytes>> texts = {
        {"a megabyte and one byte", Bytes(1048576, 'a')},
        {"a NUL", text_bytes(std::string("ab\0cd", 5))},
        {"a line end", text_bytes("ab\ncd")},
        {"DEL", text_bytes("ab\x7F")},
        {"a lead byte at the end", text_bytes("ab\x82")},
    };
    for (const auto& [what, bytes] : texts) {
        SetUp();
        const auto cells = build({meta(24, 0x05, bytes), eot()});
        run({0x005C, 'z', KEY_RETURN});
        const auto evs = list();
        EXPECT_EQ(evs[1].prev, cells[0]) << what; // the very cell, not a copy
        EXPECT_EQ(data_of(evs[0]), bytes) << what;
        EXPECT_EQ(ed_state().row, 5) << what;
        EXPECT_EQ(ed_changed(), 0) << what;
        TearDown();
    }
}

// A text far longer than the field opens whole: what is typed goes in where the cursor stands.
TEST_F(Menus, LongTextEditsWhole) {
    const Bytes long_text(100000, 'a');
    build({meta(24, 0x05, long_text), eot()});
    run({0x005C, 'z', KEY_RETURN});
    Bytes want = {'z'};
    want.insert(want.end(), long_text.begin(), long_text.end());
    EXPECT_EQ(data_of(list()[0]), want);
}

// RETURN on a text left as it was keeps the event itself, whatever it holds.
TEST_F(Menus, UneditedTextStaysTheSameEvent) {
    const std::vector<std::pair<const char*, Bytes>> texts = {
        {"65 bytes", Bytes(65, 'a')},
        {"Shift-JIS", {0x82, 0xCD, 0x82, 0xC8}},
        {"half-width kana and bytes nobody types", {0xB1, 0x80, 0xA0, 0xFD, 0xFF}},
        {"trailing blanks", text_bytes("la  ")},
        {"empty", {}},
    };
    for (const auto& [what, bytes] : texts) {
        SetUp();
        const auto cells = build({meta(24, 0x01, bytes), eot()});
        run({0x005C, KEY_RETURN});
        const auto evs = list();
        EXPECT_EQ(evs[1].prev, cells[0]) << what;
        EXPECT_EQ(data_of(evs[0]), bytes) << what;
        EXPECT_EQ(ed_changed(), 0) << what;
        TearDown();
    }
}

TEST_F(Menus, EditingTheTopEventKeepsTheListOnScreen) {
    auto cells = build({meta(0, 0x01, {'a'}), eot()});
    open();
    hl_keys({'b', KEY_RETURN});
    ed_ev_edit_text();
    EXPECT_NE(ed_state().top, cells[0]);
    EXPECT_EQ(ed_state().top, ed_state().cur);
    EXPECT_EQ(data_of(list()[0]), (Bytes{'b', 'a'}));
}

TEST_F(Menus, NoRoomInsertsNothing) {
    build({note(0, 60), eot()});
    open();
    const uint32_t cur = ed_state().cur;
    heap_fail_next();
    const uint8_t data[2] = {1, 2};
    EXPECT_EQ(ed_ev_insert_long(0x7F, data, 2), 0);
    EXPECT_EQ(ed_state().cur, cur);
    EXPECT_EQ(list().size(), 2u);
}

} // namespace
