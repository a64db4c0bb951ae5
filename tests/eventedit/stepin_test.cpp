// Step entry from a MIDI keyboard through the input's memory source: notes, chords and rests in insert
// mode, the current note's key outside it, one undo step for each note or chord, and thru.

#include "ed_fixture.h"
#include "eventedit/stepin.h"
#include "midi/midi.h"
#include "midi/midiin.h"
#include "midi/platform/timer.h"
#include "midi/platform/wire.h"
#include "store/history.h"

namespace {

// (delta, key, velocity, gate) of a note-on.
struct N {
    uint32_t delta;
    uint8_t key, vel;
    uint32_t gate;
    bool operator==(const N&) const = default;
};
void PrintTo(const N& n, std::ostream* os) {
    *os << "{" << n.delta << ", " << int(n.key) << ", " << int(n.vel) << ", " << n.gate << "}";
}

class StepIn : public EdWireTest {
  protected:
    void SetUp() override {
        EdWireTest::SetUp();
        midiin_memory(true);
        ASSERT_EQ(midiin_open(1), 0);
        ed_ev_midi_reset();
    }
    void TearDown() override {
        midiin_memory(false);
        midi_set_thru(true);
        EdWireTest::TearDown();
    }
    // Plays bytes into the input; the editor takes them as its key loop does before the next key.
    static void play(const Bytes& bytes) {
        midiin_feed(0, bytes.data(), bytes.size(), 0);
        press({});
    }
    // Every note-on of the list.
    static std::vector<N> notes() {
        std::vector<N> out;
        for (const Event& e : list())
            if ((e.status & 0xF0) == 0x90) out.push_back({e.delta, e.data1, e.data2, e.gate});
        return out;
    }
    static uint8_t key_of(uint32_t c) {
        Event ev{};
        el_unpack(c, &ev);
        return ev.data1;
    }
};

TEST_F(StepIn, NotesAndChordsGoInAfterTheCursorWithTheLastStepAndGate) {
    build({note(0, 58, 100, 30), note(48, 60, 100, 30), eot(48)});
    open();
    press({KEY_DOWN});
    press({'I'}); // insert mode
    play({0x90, 62, 90, 0x80, 62, 0}); // a note
    EXPECT_EQ(key_of(ed_state().cur), 62) << "the cursor is on it";
    play({0x90, 64, 80, 67, 81, 0x90, 60, 70}); // three keys held together: a chord
    EXPECT_EQ(key_of(ed_state().cur), 60) << "the cursor is on the chord's last note";
    play({0x80, 64, 0, 67, 0, 60, 0, 0x90, 65, 99}); // the first released: the next note is a new step
    EXPECT_EQ(notes(), (std::vector<N>{{0, 58, 100, 30},
                                       {48, 60, 100, 30},
                                       {48, 62, 90, 30},
                                       {48, 64, 80, 30},
                                       {0, 67, 81, 30},
                                       {0, 60, 70, 30},
                                       {48, 65, 99, 30}}));
    EXPECT_EQ(hist_el_undo_count(), 3) << "a note, a chord, a note";
    press({KEY_F2, KEY_F2});
    EXPECT_EQ(notes(), (std::vector<N>{{0, 58, 100, 30}, {48, 60, 100, 30}, {48, 62, 90, 30}}))
        << "the chord went in one undo";
}

TEST_F(StepIn, ChordKeysPressedAfterTheFirstIsReleasedAreNotes) {
    build({note(0, 60, 100, 12), eot()});
    open();
    press({'I'}); // insert mode
    play({0x90, 62, 90, 64, 90}); // held together
    play({0x80, 62, 0});          // the first let go, the second still held
    play({0x90, 65, 90});         // a new note, not part of the chord
    EXPECT_EQ(notes(), (std::vector<N>{{0, 60, 100, 12}, {0, 62, 90, 12}, {0, 64, 90, 12}, {0, 65, 90, 12}}))
        << "a step of 0 is kept";
    EXPECT_EQ(hist_el_undo_count(), 2);
}

TEST_F(StepIn, SustainPedalPressesAreRestsOfOneStep) {
    build({note(48, 60, 100, 24), eot()});
    open();
    press({'I'}); // insert mode
    // Two presses (held values above 64 do not count again), then a note.
    play({0xB0, 64, 127, 64, 100, 64, 0, 64, 64});
    EXPECT_EQ(text(56, 2, 8), "Rest   2");
    play({0x90, 62, 90, 0x80, 62, 0, 0x90, 64, 91});
    EXPECT_EQ(notes(), (std::vector<N>{{48, 60, 100, 24}, {144, 62, 90, 24}, {48, 64, 91, 24}}))
        << "the note's delta is 3 steps, the next one's the step again";
    EXPECT_EQ(text(56, 2, 8), "Inmemory");
}

TEST_F(StepIn, OnTheEndOfTrackTheNoteGoesInBeforeIt) {
    trk_chan_set(1, 3);
    build({eot(96)});
    open();
    press({'I'}); // insert mode
    play({0x90, 50, 77});
    const std::vector<Event> evs = list();
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].status, 0x92) << "on the track's channel";
    EXPECT_EQ(evs[0].data1, 50);
    EXPECT_EQ(evs[1].status, 0x2F);
    EXPECT_EQ(evs[1].delta, 96u);
    EXPECT_EQ(key_of(ed_state().cur), 50);
}

TEST_F(StepIn, OutsideInsertModeAPlayedNoteSetsTheCurrentNotesKey) {
    build({note(0, 60, 100, 24), meta(0, 0x01, {'x'}), eot()});
    open();
    play({0x90, 72, 33});
    EXPECT_EQ(notes(), (std::vector<N>{{0, 72, 100, 24}})) << "the key alone";
    press({KEY_RIGHT}); // from the note's name to its velocity
    play({0x90, 74, 34});
    EXPECT_EQ(notes(), (std::vector<N>{{0, 74, 34, 24}})) << "with the cursor in VEL, the velocity too";
    EXPECT_EQ(hist_el_undo_count(), 2);
    press({KEY_DOWN});
    play({0x90, 40, 1}); // on a text event nothing changes
    EXPECT_EQ(list().size(), 3u);
    EXPECT_EQ(hist_el_undo_count(), 2);
}

TEST_F(StepIn, ThruGoesOutOnTheTracksChannelUnlessTurnedOff) {
    trk_chan_set(1, 5);
    build({note(0, 60), eot()});
    open();
    wire_capture_clear();
    play({0x91, 62, 90, 0xC2, 7, 0x82, 62, 0});
    const WireByte* w = nullptr;
    const size_t n = wire_captured(&w);
    Bytes got;
    for (size_t i = 0; i < n; ++i)
        got.push_back(w[i].b);
    EXPECT_EQ(got, (Bytes{0x94, 62, 90, 0xC4, 7, 0x84, 62, 0}));
    midi_set_thru(false);
    wire_capture_clear();
    play({0x90, 62, 90});
    EXPECT_EQ(wire_captured(&w), 0u);
}

TEST_F(StepIn, WhatCameInBeforeTheEditorIsNotEntered) {
    build({note(0, 60), eot()});
    press({'I'}); // insert mode
    const Bytes early = {0x90, 70, 90, 0x80, 70, 0};
    midiin_feed(0, early.data(), early.size(), 0);
    run({});
    EXPECT_EQ(notes().size(), 1u);
}

} // namespace
