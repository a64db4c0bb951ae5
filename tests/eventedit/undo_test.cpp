#include <random>

#include "ed_fixture.h"
#include "store/convert.h"
#include "store/history.h"
#include "store/store_fixture.h"
#include "undo_states.h"

namespace {

using Undo = EdTest;

// What a step must put back: every event of the list as it stands, and the bytes it writes.
struct State {
    Bytes events;
    Bytes written;
    bool operator==(const State&) const = default;
};

State state() {
    State s;
    Event ev{};
    el_unpack(el_head, &ev);
    for (uint16_t c = ev.next; c != 0; c = ev.next) {
        ev = Event{};
        el_unpack(c, &ev);
        const uint32_t gate = el_is_long(ev.status) ? 0 : ev.gate;
        for (uint32_t field : {ev.delta, uint32_t{ev.status}, uint32_t{ev.data1}, uint32_t{ev.data2}, gate})
            for (int b = 0; b < 4; ++b)
                s.events.push_back(static_cast<uint8_t>(field >> (8 * b)));
        if (el_is_long(ev.status) && ev.length) s.events.insert(s.events.end(), ev.data, ev.data + ev.length);
    }
    EXPECT_EQ(WriteML(1), 0);
    s.written = track_bytes(1);
    return s;
}

// A random track: notes, every kind of channel message, texts, tempo, beat, key, port and SysEx.
std::vector<Ev> random_track(std::mt19937& rng, int n) {
    auto r = [&](int k) { return static_cast<uint8_t>(rng() % k); };
    std::vector<Ev> evs;
    for (int i = 0; i < n; ++i) {
        const uint32_t dt = r(4) * 12u;
        switch (r(10)) {
        case 0:
            evs.push_back({dt, static_cast<uint8_t>(0xB0 | r(16)), r(128), r(128)});
            break;
        case 1:
            evs.push_back({dt, 0xC0, r(128), EV_NO_DATA});
            break;
        case 2:
            evs.push_back({dt, 0xE0, r(128), r(128)});
            break;
        case 3:
            evs.push_back(meta(dt, static_cast<uint8_t>(1 + r(7)), Bytes(r(6), 'a' + r(26))));
            break;
        case 4:
            evs.push_back(meta(dt, 0x51, {0x07, 0xA1, 0x20}));
            break;
        case 5:
            evs.push_back(meta(dt, 0x58, {0x03, 0x02, 0x18, 0x08}));
            break;
        case 6:
            evs.push_back(sysex(dt, {0x41, 0x10, 0x42, 0x12, r(128), 0xF7}, r(2) ? 0xF0 : 0xF7));
            break;
        case 7:
            evs.push_back(meta(dt, 0x21, {r(16)}));
            break;
        default:
            evs.push_back(note(dt, r(128), 1 + r(127), 1 + r(96), r(2)));
            break;
        }
    }
    evs.push_back(eot(48));
    return evs;
}

// One random edit of any kind, an undo or a redo, as keys for the event the cursor is on.
UndoAction random_action(std::mt19937& rng) {
    auto r = [&](int k) { return static_cast<int>(rng() % k); };
    auto key = [](char c) { return static_cast<uint16_t>(c); };
    UndoAction a{UndoKind::change, {}};
    auto& keys = a.keys;
    auto digits = [&] {
        for (int i = 0, n = 1 + r(3); i < n; ++i)
            keys.push_back(key('0' + r(10)));
        // a value out of the field's range is said until a key, and ESC then gives the entry up
        keys.insert(keys.end(), {NOP, KEY_ESC});
    };
    Event cur{};
    el_unpack(ed_state().cur, &cur);
    // LEFT goes as far as CH on a channel message, DT on any other event; RIGHT then walks the columns
    // of the row, on a note from its name to VEL.
    const bool channel = cur.status >= 0x80 && cur.status < 0xF0;
    const int dt = channel ? 1 : 0;
    const int note_name = dt + 1;
    auto to_column = [&](int along) {
        keys.insert(keys.end(), 6, KEY_LEFT);
        keys.insert(keys.end(), along, KEY_RIGHT);
    };
    switch (r(20)) {
    case 0:
    case 1:
    case 2: // a value in a column: digits, or ROLL UP / ROLL DOWN
        to_column(r(6));
        if (r(4) == 0)
            keys.push_back(r(2) ? KEY_ROLLUP : KEY_ROLLDOWN);
        else
            digits();
        break;
    case 3: // a note by name
        to_column(note_name);
        keys.push_back(key("ABCDEFG"[r(7)]));
        if (r(2)) keys.push_back(r(2) ? key('0' + r(10)) : key(r(2) ? '+' : '-'));
        break;
    case 4: // insert mode's new note
        keys = {KEY_INS, KEY_RETURN, KEY_INS};
        break;
    case 5: { // the meta menu: texts, prefix and port, tempo, beat, key; E and S insert nothing
        const char items[] = "XRNILMCPOTBKES";
        const char item = items[r(sizeof items - 1)];
        keys = {'@', key(item)};
        if (std::string("XRNILMC").find(item) != std::string::npos) {
            for (int i = 0, n = r(5); i < n; ++i)
                keys.push_back(key('a' + r(26)));
            keys.push_back(r(6) ? KEY_RETURN : KEY_ESC);
        } else if (item == 'K') {
            keys.push_back(key('1' + r(2)));
            keys.push_back(key("123456789ABCDEF"[r(15)]));
        }
        break;
    }
    case 6: { // the MIDI menu, a new SysEx event included
        const char item = "NOCPMTSE"[r(8)];
        keys = {KEY_F7, key(item)};
        if (item == 'S' || item == 'E') {
            for (int i = 0, n = r(4); i < n; ++i)
                keys.insert(keys.end(), {key("01234567"[r(8)]), '7'}); // data bytes are seven bits
            keys.push_back(r(6) ? KEY_RETURN : KEY_ESC);
        }
        break;
    }
    case 7: // modify a text or the bytes of a SysEx event
        if ((cur.status >= 0x01 && cur.status <= 0x07) || cur.status == 0xF0 || cur.status == 0xF7) {
            keys.push_back(0x005C);
            for (int i = 0, n = r(3); i < n; ++i)
                keys.insert(keys.end(), {'4', key('1' + r(9))});
            keys.push_back(r(6) ? KEY_RETURN : KEY_ESC);
        }
        break;
    case 8: // cut a marked range
        keys.push_back(0x0002);
        for (int i = 0, n = r(5); i < n; ++i)
            keys.push_back(KEY_DOWN);
        keys.push_back(0x0019);
        break;
    case 9:
        keys.push_back(r(2) ? 0x0019 : 0x000B);
        break; // cut or copy the current event
    case 10:
        keys.push_back(r(2) ? 0x000A : 0x0003);
        break; // paste the buffer's cells, or copies
    case 11:   // the delta time
        to_column(dt);
        digits();
        break;
    case 12:
    case 13:
    case 14:
    case 15: // a few more values: the commonest edit
        to_column(r(6));
        digits();
        break;
    default: // an undo or a redo
        a = undo_or_redo(static_cast<unsigned>(rng()));
        break;
    }
    return a;
}

void random_moves(std::mt19937& rng) {
    std::vector<uint16_t> keys;
    for (int i = 0, n = static_cast<int>(rng() % 6); i < n; ++i)
        keys.push_back(rng() % 3 ? KEY_DOWN : KEY_UP);
    press(keys);
}

TEST_F(Undo, RandomEditsUndoneAndRedoneGiveEveryStateBackExactly) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        SetUp();
        std::mt19937 rng(seed);
        build(random_track(rng, 40));
        open();
        UndoStates<State> h(state());
        for (int i = 0; h.recorded < 300; ++i) {
            ASSERT_LT(i, 3000) << "the edits keep changing the list";
            random_moves(rng);
            const UndoAction a = random_action(rng);
            press(a.keys);
            ASSERT_TRUE(h.after(a.kind, hist_el_undo_count(), hist_el_redo_count(), state())) << "edit " << i;
            ASSERT_EQ(ed_changed(), h.at == 0 ? 0 : 1) << i << ": unchanged back at the list the track holds";
        }
        EXPECT_EQ(hl_starved(), 0);
        // every step undone, then every step redone
        while (h.at > 0) {
            press({KEY_F2});
            ASSERT_EQ(state(), h.states[--h.at]) << "undo to " << h.at;
        }
        while (hist_el_redo_count() > 0) {
            press({KEY_F3});
            ASSERT_EQ(state(), h.states[++h.at]) << "redo to " << h.at;
        }
        EXPECT_EQ(h.at, h.states.size() - 1);
        TearDown();
    }
}

TEST_F(Undo, AValueIsOneStepAndTheCursorGoesBackToItsEvent) {
    const auto cells = build_notes(40);
    open();
    press({KEY_DOWN, KEY_DOWN, KEY_RIGHT}); // the third note's velocity
    press({'1', '2', '7'});                 // one value of three digits
    EXPECT_EQ(list()[2].data2, 127);
    EXPECT_EQ(hist_el_undo_count(), 1);
    for (int i = 0; i < 30; ++i)
        press({KEY_DOWN});
    press({key_ctrl('Z')});
    EXPECT_EQ(list()[2].data2, 100);
    // the event is shown on row 4 with the cursor on it, as a jump shows its measure
    EXPECT_EQ(ed_state().cur, cells[2]);
    EXPECT_EQ(ed_state().top, cells[2]);
    EXPECT_EQ(ed_state().row, ED_FIRST_ROW);
    EXPECT_EQ(text(33, 4, 3), "100");
    EXPECT_EQ(ed_changed(), 0); // the list the track holds: nothing to write back
    press({key_ctrl('R')});
    EXPECT_EQ(list()[2].data2, 127);
    EXPECT_EQ(ed_changed(), 1);
}

TEST_F(Undo, ACutsUndoPutsTheEventsBackAndTheBufferKeepsThem) {
    build_notes(10);
    open();
    press({KEY_DOWN, 0x0002, KEY_DOWN, KEY_DOWN, 0x0019}); // cut notes 2 to 4
    ASSERT_EQ(list().size(), 8u);
    press({KEY_F2});
    ASSERT_EQ(list().size(), 11u);
    Event ev{};
    el_unpack(ed_state().cur, &ev);
    EXPECT_EQ(ev.data1, 41); // the cursor on the first event put back
    EXPECT_EQ(ed_state().cut.full, 1);
    press({0x000A}); // the buffer still holds what was cut
    EXPECT_EQ(list().size(), 14u);
}

TEST_F(Undo, ANewChangeAfterAnUndoDropsTheRedo) {
    build_notes(5);
    open();
    press({KEY_RIGHT}); // from the note's name to its velocity
    press({'5'});
    press({'6'});
    press({KEY_F2});
    EXPECT_EQ(list()[0].data2, 5);
    EXPECT_EQ(hist_el_redo_count(), 1);
    press({'7'});
    press({KEY_F3});
    EXPECT_EQ(list()[0].data2, 7); // nothing to redo any more
    press({KEY_F2});
    EXPECT_EQ(list()[0].data2, 5);
}

TEST_F(Undo, TheHistoryTakesNoFarHeapAndRefusesAStepItCannotKeep) {
    const Bytes big(3000, 0x11);
    build({note(0, 60), sysex(0, big), note(48, 62), eot()});
    open();
    const uint32_t heap = heap_coreleft();
    press({KEY_DOWN, 0x0019}); // the SysEx event goes into the cut buffer, its copy into the history
    EXPECT_EQ(list().size(), 3u);
    EXPECT_EQ(heap_coreleft(), heap); // "Free:" stays as the edit list leaves it
    EXPECT_GE(hist_used(), big.size());

    hist_set_budget(1000); // the cut's copy no longer fits: the step goes
    EXPECT_EQ(hist_el_undo_count(), 0);
    press({KEY_UP, 0x000A}); // paste keeps nothing: it fits
    EXPECT_EQ(list().size(), 4u);
    hl_key('z');
    ed_ev_key(0x0019);            // a cut of the SysEx event again: refused before anything changes
    EXPECT_EQ(hl_keys_left(), 0); // a key took the message away
    EXPECT_EQ(list().size(), 4u);
    EXPECT_EQ(hist_el_undo_count(), 1);
    EXPECT_EQ(ed_state().cut.full, 0);
}

TEST_F(Undo, AnUndoWithoutRoomInThePoolChangesNothing) {
    build_notes(4);
    open();
    press({KEY_DOWN, 0x0002, KEY_DOWN, 0x0019}); // two notes cut
    // the pool's last cells go to a chain of their own
    Event ev{};
    ev.status = 0x90;
    while (el_insert(&ev) != 0) {
    }
    const State before = state();
    hl_key('z');
    ed_ev_key(KEY_F2);
    EXPECT_EQ(hl_keys_left(), 0); // a key took the message away
    EXPECT_EQ(state(), before);
    EXPECT_EQ(hist_el_undo_count(), 1);
}

TEST_F(Undo, AtMostTheLastStepsAreKept) {
    build_notes(3);
    open();
    press({KEY_RIGHT}); // from the note's name to its velocity
    for (int i = 0; i < HIST_STEPS + 5; ++i)
        press({static_cast<uint16_t>('1' + i % 2)});
    EXPECT_EQ(hist_el_undo_count(), HIST_STEPS);
    for (int i = 0; i < HIST_STEPS + 5; ++i)
        press({KEY_F2});
    EXPECT_EQ(list()[0].data2, 1); // the first five values can no longer be undone
}

} // namespace
