#include "codec/codec.h"
#include "ed_fixture.h"
#include "eventedit/commands.h"

namespace {

using Commands = EdTest;

// Keys of a typed text.
std::vector<uint16_t> typed(const std::string& s) {
    return std::vector<uint16_t>(s.begin(), s.end());
}

TEST_F(Commands, NoteEntryByName) {
    struct Case {
        const char* keys;
        bool after_note; // on the note after a note-on of key 50
        uint8_t key;
    } cases[] = {
        {"G", true, 55},    {"g", true, 55},  {"G9", true, 127}, {"C0", true, 12},  {"C-1", true, 23},
        {"C4", true, 60},   {"A3", true, 57}, {"F+5", true, 78}, {"F5+", true, 78}, {"E-", true, 51},
        {"E", false, 4},    {"C-", false, 0}, // -1 without an earlier note: kept at 0
        {"B9", true, 127},                    // 131 kept at 127
        {"D\bG", true, 55},                   // BS starts the field again
        {"D\b", true, 70},                    // nothing left typed: the note keeps its key
        {"D5x", true, 74},                    // the x ends the entry
    };
    for (const Case& c : cases) {
        SetUp();
        build({note(0, 50), note(48, 70), eot()});
        std::vector<uint16_t> keys;
        if (c.after_note) keys.push_back(KEY_RETURN);
        for (uint16_t k : typed(c.keys))
            keys.push_back(k == '\b' ? KEY_BS : k);
        keys.push_back(KEY_RETURN);
        run(keys);
        const auto evs = list();
        EXPECT_EQ(evs[c.after_note ? 1 : 0].data1, c.key) << c.keys;
        TearDown();
    }
}

TEST_F(Commands, NoteEntryAfterANoteOfKey64WithAFlat) {
    build({note(0, 64), note(48, 70), eot()});
    run({KEY_RETURN, 'E', '-', KEY_RETURN});
    EXPECT_EQ(list()[1].data1, 63);
}

TEST_F(Commands, ChannelColumnThenRight) {
    build({{0, 0xC0, 5, EV_NO_DATA}, eot()});
    run({KEY_LEFT, KEY_LEFT, '5', KEY_RIGHT});
    EXPECT_EQ(list()[0].status, 0xC4);
    EXPECT_EQ(list()[0].data1, 5);
    EXPECT_EQ(ed_state().col, 22);
}

TEST_F(Commands, ChannelColumnIgnoresMetaEvents) {
    build({meta(0, 0x51, {0x07, 0xA1, 0x20}), eot()});
    run({KEY_LEFT, KEY_LEFT});
    EXPECT_EQ(ed_state().col, 22); // LEFT from DT goes to CH only for channel messages
}

TEST_F(Commands, CursorWalksTheColumns) {
    build({note(0, 60), {0, 0xB0, 7, 100}, eot()});
    struct Case {
        std::vector<uint16_t> keys;
        uint16_t col;
    } cases[] = {
        {{KEY_RIGHT}, 35},                       // note: the key number column is skipped
        {{KEY_RIGHT, KEY_RIGHT}, 40},            //
        {{KEY_RIGHT, KEY_RIGHT, KEY_LEFT}, 35},  //
        {{KEY_SPACE, KEY_LEFT, KEY_LEFT}, 24},   // 35 -> 31 -> 24
        {{KEY_LEFT}, 22},                        //
        {{KEY_LEFT, KEY_LEFT}, 2},               //
        {{KEY_LEFT, KEY_LEFT, KEY_SPACE}, 22},   //
        {{KEY_RETURN, KEY_RIGHT}, 31},           // a controller: every column is visited
        {{KEY_RETURN, KEY_RIGHT, KEY_RIGHT}, 35} //
    };
    for (const Case& c : cases) {
        run(c.keys); // every run begins in the NOTE column
        EXPECT_EQ(ed_state().col, c.col) << c.keys.size();
    }
}

TEST_F(Commands, VelocityStaysInItsRange) {
    struct Case {
        uint8_t vel;
        std::vector<uint16_t> keys;
        uint8_t want;
    } cases[] = {
        {127, {KEY_ROLLUP}, 127},
        {1, {KEY_ROLLDOWN}, 1},
        {100, {KEY_ROLLUP}, 101},
        {100, {'6', '4', KEY_RETURN}, 64},
        {100, {'2', '0', '0', KEY_RETURN}, 100}, // out of range
        {100, {'0', KEY_RETURN}, 100},           // 0 is no velocity
    };
    for (const Case& c : cases) {
        SetUp();
        build({note(0, 60, c.vel), eot()});
        std::vector<uint16_t> keys = {KEY_RIGHT};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        run(keys);
        EXPECT_EQ(list()[0].data2, c.want) << int(c.vel);
        TearDown();
    }
}

TEST_F(Commands, ValueColumnsOfEveryKind) {
    struct Case {
        const char* what;
        Ev ev;
        std::vector<uint16_t> keys;
        Ev want;
    } cases[] = {
        {"gate", note(0, 60, 100, 24), {KEY_RIGHT, KEY_RIGHT, '9', '6', KEY_RETURN}, note(0, 60, 100, 96)},
        {"gate 0 refused",
         note(0, 60, 100, 24),
         {KEY_RIGHT, KEY_RIGHT, '0', KEY_RETURN},
         note(0, 60, 100, 24)},
        {"delta", note(5, 60), {KEY_LEFT, '1', '0', '0', KEY_RETURN}, note(100, 60)},
        {"key by digits", note(0, 60), {'7', '2', KEY_RETURN}, note(0, 72)},
        {"controller value",
         {0, 0xB0, 7, 100},
         {KEY_RIGHT, KEY_RIGHT, '6', '4', KEY_RETURN},
         {0, 0xB0, 7, 64}},
        {"controller number", {0, 0xB0, 7, 100}, {KEY_RIGHT, '1', '0', KEY_RETURN}, {0, 0xB0, 10, 100}},
        {"program", {0, 0xC0, 0, EV_NO_DATA}, {KEY_RIGHT, '4', '8', KEY_RETURN}, {0, 0xC0, 48, EV_NO_DATA}},
        {"pitch",
         {0, 0xE0, 0, 0x40},
         {KEY_RIGHT, KEY_RIGHT, '1', '6', '3', '8', '3', KEY_RETURN},
         {0, 0xE0, 0x7F, 0x7F}},
        {"pitch below centre",
         {0, 0xE0, 0, 0x40},
         {KEY_RIGHT, KEY_RIGHT, '2', '0', '0', KEY_RETURN},
         {0, 0xE0, 200 & 0x7F, 1}},
        {"tempo", // 666,666.7 microseconds: the nearest
         meta(0, 0x51, {0x07, 0xA1, 0x20}),
         {KEY_RIGHT, KEY_RIGHT, '9', '0', KEY_RETURN},
         meta(0, 0x51, {0x0A, 0x2C, 0x2B})},
        {"tempo with a tenth", // 120.5 BPM: 497,925.3 microseconds
         meta(0, 0x51, {0x07, 0xA1, 0x20}),
         {KEY_RIGHT, KEY_RIGHT, '1', '2', '0', '.', '5', KEY_RETURN},
         meta(0, 0x51, {0x07, 0x99, 0x05})},
        {"tempo stepped keeps its tenth", // 120.5 to 121.5: 493,827.2
         meta(0, 0x51, {0x07, 0x99, 0x05}),
         {KEY_RIGHT, KEY_RIGHT, KEY_ROLLUP, KEY_RETURN},
         meta(0, 0x51, {0x07, 0x89, 0x03})},
        {"tempo point without a digit", // 97 BPM; the RETURN after the point still ends the field
         meta(0, 0x51, {0x07, 0xA1, 0x20}),
         {KEY_RIGHT, KEY_RIGHT, '9', '7', '.', KEY_RETURN},
         meta(0, 0x51, {0x09, 0x70, 0x3D})},
        {"tempo kept at 999",
         meta(0, 0x51, {0x00, 0xEA, 0x9C}),
         {KEY_RIGHT, KEY_RIGHT, KEY_ROLLUP},
         meta(0, 0x51, {0x00, 0xEA, 0x9C})},
        {"beat numerator",
         meta(0, 0x58, {4, 2, 24, 8}),
         {KEY_RIGHT, '3', KEY_RETURN},
         meta(0, 0x58, {3, 2, 24, 8})},
        {"beat denominator",
         meta(0, 0x58, {4, 2, 24, 8}),
         {KEY_RIGHT, KEY_RIGHT, '8', KEY_RETURN},
         meta(0, 0x58, {4, 3, 24, 8})},
        {"beat denominator 12",
         meta(0, 0x58, {4, 2, 24, 8}),
         {KEY_RIGHT, KEY_RIGHT, '1', '2', KEY_RETURN},
         meta(0, 0x58, {4, 3, 24, 8})},
        {"channel prefix",
         meta(0, 0x20, {0}),
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '9', KEY_RETURN},
         meta(0, 0x20, {9})},
        {"channel prefix 0-15",
         meta(0, 0x21, {3}),
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '1', '6', KEY_RETURN},
         meta(0, 0x21, {3})},
        // Too short for their type: left alone rather than written past their data.
        {"short tempo",
         meta(0, 0x51, {0x07}),
         {KEY_RIGHT, KEY_RIGHT, '9', '0', KEY_RETURN},
         meta(0, 0x51, {0x07})},
        {"short beat", meta(0, 0x58, {4, 2}), {KEY_RIGHT, '3', KEY_RETURN}, meta(0, 0x58, {4, 2})},
        {"empty prefix",
         meta(0, 0x20, {}),
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '9', KEY_RETURN},
         meta(0, 0x20, {})},
    };
    for (const Case& c : cases) {
        SetUp();
        build({c.ev, eot()});
        run(c.keys);
        const Event got = list()[0];
        EXPECT_EQ(got.delta, c.want.delta) << c.what;
        EXPECT_EQ(got.status, c.want.status) << c.what;
        if (el_is_long(got.status)) {
            EXPECT_EQ(data_of(got), c.want.data) << c.what;
        } else {
            EXPECT_EQ(got.data1, c.want.d1) << c.what;
            EXPECT_EQ(got.data2, c.want.d2) << c.what;
            EXPECT_EQ(got.gate, c.want.gate) << c.what;
        }
        TearDown();
    }
}

// Every field of a row: the first digit replaces the value shown, as many digits as the field's largest
// value has are taken, and a value out of range is said on row 2 with the field kept open (the keys
// after the message: ESC gives the entry up, a digit starts anew).
TEST_F(Commands, EveryFieldTakesWhatIsTyped) {
    struct Case {
        const char* what;
        Ev ev;
        std::vector<uint16_t> keys; // from the NOTE column
        uint32_t (*field)(const Event&);
        uint32_t want;
        const char* message; // shown on row 2 while a key was read, or null
    };
    auto ch = [](const Event& e) { return uint32_t(e.status & 0x0F) + 1; };
    auto d1 = [](const Event& e) { return uint32_t(e.data1); };
    auto d2 = [](const Event& e) { return uint32_t(e.data2); };
    auto dt = [](const Event& e) { return e.delta; };
    auto gt = [](const Event& e) { return e.gate; };
    auto bend = [](const Event& e) { return e.data2 * 128u + e.data1; };
    auto byte0 = [](const Event& e) { return uint32_t(e.data[0]); };
    const Case cases[] = {
        {"channel: 8 over 1 is 8", note(0, 60), {KEY_LEFT, KEY_LEFT, '8', KEY_RETURN}, ch, 8, nullptr},
        {"channel 17", note(0, 60), {KEY_LEFT, KEY_LEFT, '1', '7', KEY_RETURN, KEY_ESC}, ch, 1,
         "MIDI channel 1-16"},
        {"channel 17, then 9", note(0, 60), {KEY_LEFT, KEY_LEFT, '1', '7', KEY_RETURN, '9', KEY_RETURN}, ch, 9,
         "MIDI channel 1-16"},
        {"delta in nine digits", note(5, 60), {KEY_LEFT, '2', '6', '8', '4', '3', '5', '4', '5', '5', KEY_RETURN},
         dt, 268435455, nullptr},
        {"delta past the longest a track holds", note(5, 60),
         {KEY_LEFT, '3', '0', '0', '0', '0', '0', '0', '0', '0', KEY_RETURN, KEY_ESC}, dt, 5,
         "Delta time 0-268435455"},
        {"gate 123456 whole", note(0, 60, 100, 1920), {KEY_RIGHT, KEY_RIGHT, '1', '2', '3', '4', '5', '6', KEY_RETURN},
         gt, 123456, nullptr},
        {"gate 20000 whole", note(0, 60, 100, 1920), {KEY_RIGHT, KEY_RIGHT, '2', '0', '0', '0', '0', KEY_RETURN}, gt,
         20000, nullptr},
        {"gate 0", note(0, 60, 100, 24), {KEY_RIGHT, KEY_RIGHT, '0', KEY_RETURN, KEY_ESC}, gt, 24,
         "Gate time 1-268435455"},
        {"key number 128", note(0, 60), {'1', '2', '8', KEY_RETURN, KEY_ESC}, d1, 60, "Key number 0-127"},
        {"velocity 0", note(0, 60, 100), {KEY_RIGHT, '0', KEY_RETURN, KEY_ESC}, d2, 100, "Velocity 1-127"},
        {"velocity: 5 over 100 is 5", note(0, 60, 100), {KEY_RIGHT, '5', KEY_RETURN}, d2, 5, nullptr},
        {"controller 200", {0, 0xB0, 7, 100}, {KEY_RIGHT, '2', '0', '0', KEY_RETURN, KEY_ESC}, d1, 7,
         "Controller 0-127"},
        {"program 128", {0, 0xC0, 3, EV_NO_DATA}, {KEY_RIGHT, '1', '2', '8', KEY_RETURN, KEY_ESC}, d1, 3,
         "Program 0-127"},
        {"pitch 20000", {0, 0xE0, 0, 0x40}, {KEY_RIGHT, KEY_RIGHT, '2', '0', '0', '0', '0', KEY_RETURN, KEY_ESC},
         bend, 8192, "Pitch bend 0-16383"},
        {"tempo 3", meta(0, 0x51, {0x07, 0xA1, 0x20}), {KEY_RIGHT, KEY_RIGHT, '3', KEY_RETURN, KEY_ESC},
         [](const Event& e) { return uint32_t(ev_tempo_shown(e.data)); }, 120, "Tempo 4-999"},
        {"port 16", meta(0, 0x21, {3}), {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, '1', '6', KEY_RETURN, KEY_ESC}, byte0, 3,
         "MIDI port 0-15"},
    };
    for (const Case& c : cases) {
        SetUp();
        build({c.ev, eot()});
        hl_watch_row(2);
        run(c.keys);
        EXPECT_EQ(c.field(list()[0]), c.want) << c.what;
        EXPECT_EQ(watched_said(c.message), c.message != nullptr) << c.what;
        EXPECT_EQ(hl_starved(), 1) << c.what; // only the ESC that leaves the editor
        TearDown();
    }
}

TEST_F(Commands, DeltaEntryRedrawsTheLaterPositions) {
    build({note(0, 60), note(0, 62), eot()});
    run({KEY_LEFT, '1', '9', '2', KEY_RETURN});
    EXPECT_EQ(list()[0].delta, 192u);
    EXPECT_EQ(text(5, 5, 3), "  2");
}

TEST_F(Commands, SpaceInTheGateColumnAddsANoteInInsertMode) {
    auto cells = build({note(0, 60, 90, 30), note(48, 62, 80, 20), eot()});
    run({KEY_INS, KEY_RIGHT, KEY_RIGHT, KEY_SPACE});
    const auto evs = list();
    ASSERT_EQ(evs.size(), 4u);
    EXPECT_EQ(evs[1].status, 0x90);
    EXPECT_EQ(evs[1].data1, 60);
    EXPECT_EQ(evs[1].data2, 90);
    EXPECT_EQ(evs[1].gate, 30);
    EXPECT_EQ(evs[2].data1, 62);
    EXPECT_EQ(ed_state().cur, evs[0].next); // the cursor stands on the new note
    EXPECT_EQ(ed_state().row, 5);
    EXPECT_EQ(ed_state().col, 24);
    EXPECT_EQ(ed_state().insert, 1);
    (void)cells;
}

TEST_F(Commands, InsertAfterWithoutAnEarlierNoteUsesTheTrackChannel) {
    trk_chan_set(1, 10);
    build({{0, 0xC9, 3, EV_NO_DATA}, eot()});
    open();
    ASSERT_NE(ed_ev_insert_after(), 0);
    const Event ev = list()[1];
    EXPECT_EQ(ev.delta, 0u);
    EXPECT_EQ(ev.status, 0x99);
    EXPECT_EQ(ev.data1, 64);
    EXPECT_EQ(ev.data2, 64);
    EXPECT_EQ(ev.gate, 1);
    // On the end of track nothing is added.
    ed_ev_end();
    EXPECT_EQ(ed_ev_insert_after(), 0);
    EXPECT_EQ(list().size(), 3u);
}

TEST_F(Commands, CopyOfOneEventAndPasteCopy) {
    auto cells = build({note(0, 60), note(48, 62), note(48, 64), eot()});
    run({0x000B, KEY_RETURN, KEY_RETURN, 0x0003}); // CTRL+K on the first note, CTRL+C before the third
    const auto evs = list();
    ASSERT_EQ(evs.size(), 5u);
    EXPECT_EQ(evs[2].data1, 60);
    EXPECT_EQ(evs[3].data1, 64);
    EXPECT_EQ(ed_state().cut.full, 1);
    EXPECT_EQ(ed_state().cur, evs[1].next); // the copy is the current event
    // The buffer stays full: a second paste adds another copy.
    run({KEY_RETURN, 0x0003});
    EXPECT_EQ(list().size(), 6u);
    (void)cells;
}

// Absolute times of the events of the list.
std::vector<uint32_t> times() {
    std::vector<uint32_t> out;
    uint32_t t = 0;
    Event ev{};
    el_unpack(el_head, &ev);
    for (uint16_t c = ev.next; c != 0; c = ev.next) {
        el_unpack(c, &ev);
        out.push_back(t += ev.delta);
    }
    return out;
}

// DEL cuts like CTRL+Y but every later event keeps its time; CTRL+Y moves them up by the cut steps.
TEST_F(Commands, DeleteKeepsTheLaterTimes) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::vector<uint32_t> want;
        size_t cut; // events in the cut buffer
    } cases[] = {
        {"DEL on one note", {KEY_DOWN, KEY_DEL}, {0, 96, 144, 192}, 1},
        {"DEL on a marked range", {KEY_DOWN, 0x0002, KEY_DOWN, KEY_DEL}, {0, 144, 192}, 2},
        {"DEL on the first event", {KEY_DEL}, {48, 96, 144, 192}, 1},
        {"DEL on the end of track does nothing", {KEY_END, KEY_DEL}, {0, 48, 96, 144, 192}, 0},
        {"CTRL+Y moves the later events up", {KEY_DOWN, 0x0019}, {0, 48, 96, 144}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        build_notes(4); // 0, 48, 96, 144 and the end at 192
        run(c.keys);
        EXPECT_EQ(times(), c.want) << c.what;
        size_t n = 0;
        const EdCut& cut = ed_state().cut;
        for (uint32_t a = cut.full ? cut.head : 0; a != 0; a = a == cut.tail ? 0 : el_next(a))
            ++n;
        EXPECT_EQ(n, c.cut) << c.what;
        TearDown();
    }
    // One undo puts the events and their times back.
    SetUp();
    build_notes(4);
    run({KEY_DOWN, 0x0002, KEY_DOWN, KEY_DEL, KEY_F2});
    EXPECT_EQ(times(), (std::vector<uint32_t>{0, 48, 96, 144, 192}));
}

// CTRL+T moves the current event in time between its neighbours; nothing after it moves.
TEST_F(Commands, TimeEntryMovesOneEvent) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::vector<uint32_t> want;
        const char* message;
    } cases[] = {
        {"later", {KEY_DOWN, 0x0014, '7', '0', KEY_RETURN}, {0, 70, 96, 144, 192}, nullptr},
        {"to the event before", {KEY_DOWN, 0x0014, '0', KEY_RETURN}, {0, 0, 96, 144, 192}, nullptr},
        {"past the event after", {KEY_DOWN, 0x0014, '9', '7', KEY_RETURN, KEY_ESC, KEY_DOWN}, {0, 48, 96, 144, 192},
         "Time 0-96"},
        {"ESC keeps the time", {KEY_DOWN, 0x0014, '6', '0', KEY_ESC, KEY_DOWN}, {0, 48, 96, 144, 192}, nullptr},
        {"the end of track later", {KEY_END, 0x0014, '9', '9', '9', KEY_RETURN}, {0, 48, 96, 144, 999}, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        build_notes(4);
        hl_watch_row(2);
        run(c.keys);
        EXPECT_EQ(times(), c.want) << c.what;
        EXPECT_EQ(watched_said(c.message), c.message != nullptr) << c.what;
        EXPECT_EQ(hl_starved(), 1) << c.what;
        TearDown();
    }
}

// A time or a measure given up with ESC after its range message takes nothing away: the next key is
// the list's again.
TEST_F(Commands, EntriesGivenUpLeaveTheNextKeyToTheList) {
    const std::vector<std::vector<uint16_t>> ways = {{0x0014, '9', '9', '9'}, {'J', '0'}};
    for (const auto& way : ways) {
        SetUp();
        const auto cells = build_notes(4);
        std::vector<uint16_t> keys = way;
        keys.insert(keys.end(), {KEY_RETURN, KEY_ESC, KEY_DOWN, KEY_SHIFT_F5});
        run(keys);
        const uint16_t k = way[0];
        EXPECT_EQ(ed_state().cur, cells[1]) << k;
        EXPECT_EQ(times(), (std::vector<uint32_t>{0, 48, 96, 144, 192})) << k;
        TearDown();
    }
}

TEST_F(Commands, CutOnTheEndOfTrackDoesNothing) {
    auto cells = build({note(0, 60), eot()});
    run({KEY_RETURN, 0x0019});
    EXPECT_EQ(list().size(), 2u);
    EXPECT_EQ(ed_state().cut.full, 0);
    (void)cells;
}

TEST_F(Commands, CutOfARangeHoldingRow4RedrawsFromTheFirstEvent) {
    auto cells = build_notes(30);
    open();
    ed_ev_redraw(cells[5]);
    ed_ev_mark();
    ed_ev_down();
    ed_ev_down();
    ASSERT_EQ(ed_ev_cut(), 1);
    EXPECT_EQ(ed_state().top, cells[0]);
    EXPECT_EQ(ed_state().cur, cells[8]);
    EXPECT_EQ(ed_state().row, 9);
    EXPECT_EQ(ed_state().mark.mode, 0);
    EXPECT_EQ(list().size(), 28u);
    EXPECT_EQ(ed_state().cut.head, cells[5]);
    EXPECT_EQ(ed_state().cut.tail, cells[7]);
    // Later events move up by the deltas of the range.
    EXPECT_EQ(el_time_of(cells[8]), 8u * 48 - 3 * 48);
}

TEST_F(Commands, PasteMoveTwiceInsertsOnce) {
    auto cells = build({note(0, 60), note(48, 62), note(48, 64), note(48, 65), eot()});
    // Mark the first two notes, cut them, go down one and paste them before the fourth note.
    run({0x0002, KEY_RETURN, 0x0019, KEY_RETURN, 0x000A, 0x000A});
    const auto evs = list();
    ASSERT_EQ(evs.size(), 5u);
    const uint8_t keys[4] = {64, 60, 62, 65};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(evs[i].data1, keys[i]) << i;
    EXPECT_EQ(ed_state().cut.full, 0);
    EXPECT_EQ(ed_state().cur, cells[0]);
    EXPECT_EQ(ed_changed(), 1);
}

TEST_F(Commands, CutBufferOutlivesTheEditListAndTheEditor) {
    build({sysex(0, {0x41, 0x10, 0xF7}), note(48, 62), eot()});
    run({0x0002, KEY_RETURN, 0x000B});
    el_clear(); // as ReadML does for another track
    build({note(0, 70), eot()});
    run({0x0003});
    const auto evs = list();
    ASSERT_EQ(evs.size(), 4u);
    EXPECT_EQ(data_of(evs[0]), (Bytes{0x41, 0x10, 0xF7}));
    EXPECT_EQ(evs[1].data1, 62);
    EXPECT_EQ(evs[2].data1, 70);
}

TEST_F(Commands, FailedCopyKeepsWhatTheCutBufferHeld) {
    const auto cells = build({note(0, 60), sysex(0, {0x41, 0xF7}), note(48, 62), eot()});
    open();
    ed_ev_go_to(cells[2]);
    ASSERT_EQ(ed_ev_copy(), 1); // the buffer holds the second note
    const uint32_t held = ed_state().cut.head;
    const uint32_t free_cells = el_free_count;
    ed_ev_go_to(cells[0]);
    ed_ev_mark();
    ed_ev_down();
    ed_ev_down();
    heap_fail_next(); // the SysEx data block cannot be had
    hl_key(KEY_SPACE);
    EXPECT_EQ(ed_ev_copy(), 0);
    EXPECT_EQ(hl_keys_left(), 0); // its message waited for a key
    EXPECT_EQ(ed_state().cut.full, 1);
    EXPECT_EQ(ed_state().cut.head, held);
    EXPECT_EQ(ed_state().cut.tail, held);
    EXPECT_EQ(el_free_count, free_cells);
    EXPECT_EQ(list().size(), 4u);
}

TEST_F(Commands, FailedPasteCopyLeavesTheListAsItWas) {
    build({note(0, 62), sysex(48, {0x41, 0xF7}), eot()});
    open();
    ed_ev_mark();
    ed_ev_down();
    ASSERT_EQ(ed_ev_copy(), 1);
    const uint32_t free_cells = el_free_count;
    ed_ev_end();
    heap_fail_next();        // the note's copy goes in, the SysEx's fails
    EXPECT_EQ(ed_ev_paste_copy(), 0);
    EXPECT_EQ(list().size(), 3u);
    EXPECT_EQ(el_free_count, free_cells);
    EXPECT_EQ(ed_state().cut.full, 1);
}

TEST_F(Commands, MarkCannotCloseOnTheLastEvent) {
    auto cells = build({note(0, 60), eot()});
    open();
    EXPECT_EQ(ed_ev_mark_close(cells[1]), 0);
    EXPECT_EQ(ed_ev_mark_close(cells[0]), 1); // without a mark: the current event alone
    EXPECT_EQ(ed_state().mark.start, cells[0]);
    EXPECT_EQ(ed_state().mark.end, cells[0]);
    EXPECT_EQ(ed_state().mark.mode, 2);
}

// Notes every half measure (96 ticks at division 48): measures 1 to 4 hold two notes each.
std::vector<Ev> four_measures() {
    std::vector<Ev> evs;
    for (int i = 0; i < 8; ++i)
        evs.push_back(note(i == 0 ? 0 : 96, static_cast<uint8_t>(60 + i)));
    evs.push_back(eot(96));
    return evs;
}

TEST_F(Commands, JumpToAMeasure) {
    auto cells = build(four_measures());
    run({'J', '3', KEY_RETURN});
    EXPECT_EQ(ed_state().top, cells[4]);
    EXPECT_EQ(ed_state().row, 4);
    EXPECT_EQ(text(5, 4, 3), "  3");
    run({KEY_RETURN, KEY_RETURN, 'j', '9', KEY_RETURN}); // no measure 9
    EXPECT_EQ(ed_state().top, cells[0]);
    EXPECT_EQ(ed_state().cur, cells[2]);
    EXPECT_EQ(text(5, 4, 3), "  1");
    run({KEY_F5, '2', KEY_ESC}); // only RETURN jumps
    EXPECT_EQ(ed_state().top, cells[0]);
}

TEST_F(Commands, HomeAndEndShowTheFirstEventAndTheEndOfTrackOnRow4) {
    std::vector<Ev> evs;
    for (int i = 0; i < 30; ++i)
        evs.push_back(note(i == 0 ? 0 : 48, static_cast<uint8_t>(40 + i)));
    evs.push_back(eot(48));
    evs.push_back(note(48, 70)); // a stray event behind the end of track
    auto cells = build(evs);
    run({KEY_RETURN, KEY_END});
    EXPECT_EQ(ed_state().top, cells[30]);
    EXPECT_EQ(ed_state().cur, cells[30]);
    EXPECT_EQ(ed_state().row, 4);
    EXPECT_EQ(ed_state().col, 24);
    EXPECT_EQ(text(5, 4, 3), "  8"); // 30 beats of 4/4 in
    run({KEY_END, KEY_HOME});
    EXPECT_EQ(ed_state().top, cells[0]);
    EXPECT_EQ(ed_state().cur, cells[0]);
    EXPECT_EQ(text(5, 4, 3), "  1");
    EXPECT_EQ(ed_changed(), 0); // moves only
    // While marking the cursor never goes above the mark start.
    run({KEY_RETURN, KEY_RETURN, 0x0002, KEY_RETURN, KEY_HOME});
    EXPECT_EQ(ed_state().cur, cells[2]);
    EXPECT_EQ(ed_state().top, cells[2]);
}

TEST_F(Commands, PlayBoundsOfMeasureTrackAndMark) {
    auto cells = build(four_measures());
    open();
    uint32_t start = 0, end = 0;
    ed_ev_go_to(cells[3]); // measure 2
    ASSERT_EQ(ed_ev_play_bounds(1, &start, &end), 1);
    EXPECT_EQ(start, 192u);
    EXPECT_EQ(end, 383u);
    ASSERT_EQ(ed_ev_play_bounds(0, &start, &end), 1);
    EXPECT_EQ(start, 192u);
    EXPECT_EQ(end, 0xFFFFFFFFu);
    ed_ev_end(); // in measure 5, the last
    ASSERT_EQ(ed_ev_play_bounds(1, &start, &end), 1);
    EXPECT_EQ(start, 768u);
    EXPECT_EQ(end, 0xFFFFFFFFu);
    ed_ev_go_to(cells[1]);
    ed_ev_mark();
    ed_ev_go_to(cells[5]);
    ASSERT_EQ(ed_ev_play_bounds(1, &start, &end), 1);
    EXPECT_EQ(start, 96u);
    EXPECT_EQ(end, 480u);
    EXPECT_EQ(ed_state().mark.mode, 2);
    ed_ev_go_to(cells[8]); // the end of track
    EXPECT_EQ(ed_ev_play_bounds(1, &start, &end), 0);
}

} // namespace

namespace {

// A gate longer than the GT column's four digits shows whole, and is typed over in a field as wide.
TEST_F(Commands, LongGateShowsAndTypesWhole) {
    build({note(0, 60, 100, 70000), note(48, 62, 100, 24), eot()});
    open();
    EXPECT_EQ(text(37, 4, 6), "70000 ");
    EXPECT_EQ(text(37, 5, 6), "  24  ");
    // From the NOTE column: RIGHT to VEL, RIGHT to GT; the five digits replace the gate.
    run({KEY_RIGHT, KEY_RIGHT, '6', '5', '5', '3', '6', KEY_RETURN});
    EXPECT_EQ(list()[0].gate, 65536u);
    EXPECT_EQ(text(37, 4, 6), "65536 ");
    // Undone, the whole gate comes back.
    run({KEY_RIGHT, KEY_RIGHT, '3', '0', KEY_RETURN, key_ctrl('Z')});
    EXPECT_EQ(list()[0].gate, 65536u);
    // Typed short, the gate takes the four cells again and no digit of the longer one is left.
    run({KEY_RIGHT, KEY_RIGHT, '3', '0', KEY_RETURN});
    EXPECT_EQ(list()[0].gate, 30u);
    EXPECT_EQ(text(37, 4, 6), "  30  ");
}

// A gate shown in four cells takes as many digits as the longest gate has.
TEST_F(Commands, GateTypesLongerThanItShows) {
    new_song(3840, 1);
    build({note(0, 60, 100, 1920), eot()});
    open();
    run({KEY_RIGHT, KEY_RIGHT, '1', '5', '3', '6', '0', KEY_RETURN});
    EXPECT_EQ(list()[0].gate, 15360u);
    EXPECT_EQ(text(37, 4, 6), "15360 ");
    build({note(0, 62, 100, 9999), eot()});
    open();
    run({KEY_RIGHT, KEY_RIGHT, KEY_ROLLUP, KEY_RETURN});
    EXPECT_EQ(list()[0].gate, 10000u);
    new_song(480, 1);
    build({note(0, 60, 100, 960), eot()});
    open();
    run({KEY_RIGHT, KEY_RIGHT, '1', '3', '4', '4', '0', KEY_RETURN});
    EXPECT_EQ(list()[0].gate, 13440u);
}

// So does a delta of seven digits in the DT column, in the blank before NOTE.
TEST_F(Commands, LongDeltaShowsAndTypesWhole) {
    build({note(1920000, 62), note(0, 60), eot()});
    open();
    EXPECT_EQ(text(17, 4, 7), "1920000");
    // From the NOTE column: LEFT to DT; seven digits replace the delta.
    run({KEY_LEFT, '2', '0', '0', '0', '0', '0', '0', KEY_RETURN});
    EXPECT_EQ(list()[0].delta, 2000000u);
    EXPECT_EQ(text(17, 4, 7), "2000000");
    // Typed short, the delta takes its six cells again and the seventh is blank.
    run({KEY_LEFT, '4', '8', KEY_RETURN});
    EXPECT_EQ(list()[0].delta, 48u);
    EXPECT_EQ(text(17, 4, 7), "    48 ");
    // Eight or nine digits are stored whole and shown in thousands, not as their lowest seven digits.
    run({KEY_LEFT, '1', '2', '3', '4', '5', '6', '7', '8', KEY_RETURN});
    EXPECT_EQ(list()[0].delta, 12345678u);
    EXPECT_EQ(text(17, 4, 7), " 12345k");
    EXPECT_EQ(text(24, 4, 4), "D 4 "); // the note beside it keeps its cells
}

} // namespace
